// Looks at a screenshot of the window the way a person would: its size, the black ground, the
// logo's colours, the green version line, the light status bar and the captions' access letters;
// at scale 2, the size and a logo drawn with the screen's own detail, not enlarged.
// Usage: window_look_check SCREENSHOT.png LEFT TOP WIDTH HEIGHT SCALE [ready] (the window's place
// on screen in the screen's pixels; SCALE 1 or 2; "ready": started with a log, so convert is live).
#include <QImage>
#include <QRect>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

QImage shot;
QPoint origin;  // the window's top-left corner on the screen
int failures = 0;

void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

QColor At(int x, int y) { return shot.pixelColor(origin + QPoint(x, y)); }

int Count(const QRect& area, const std::function<bool(const QColor&)>& wanted) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += wanted(At(x, y));
  return count;
}

bool Black(const QColor& c) { return c.red() < 24 && c.green() < 24 && c.blue() < 24; }
bool Green(const QColor& c) { return c.green() > 180 && c.red() < 100 && c.blue() < 100; }
bool Blue(const QColor& c) { return c.blue() > 180 && c.red() < 100 && c.green() < 100; }
bool White(const QColor& c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; }
bool Light(const QColor& c) { return c.lightness() > 180; }
bool Inked(const QColor& c) { return c.lightness() > 90; }  // caption text, greyed or not, on black

// A caption's text: the "&" is not drawn, and the letter after it is underlined. The lowest inked
// row of a caption without descenders is the underline, and lies under that one letter only.
void CheckCaption(const char* name, const QRect& area, int letters, int access_letter, int pixel_size) {
  const double advance = 0.6 * pixel_size;  // Courier New and Liberation Mono: 0.6 em a character
  int left = area.right(), right = area.left(), bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Inked(At(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  Expect(bottom >= 0, std::string(name) + " shows text");
  if (bottom < 0) return;
  const int width = right - left + 1;
  // Bold italic leans out by about half a character; one more character would be the "&".
  Expect(width <= (letters + 0.5) * advance,
         std::string(name) + " is " + std::to_string(width) + " px wide: " + std::to_string(letters) +
             " characters, no \"&\"");
  int line_left = area.right(), line_right = area.left(), runs = 0;
  bool inside = false;
  for (int x = area.left(); x <= area.right(); ++x) {
    const bool inked = Inked(At(x, bottom));
    if (inked && !inside) ++runs;
    inside = inked;
    if (inked) {
      line_left = std::min(line_left, x);
      line_right = std::max(line_right, x);
    }
  }
  const double letter_left = left + access_letter * advance - 2;
  const double letter_right = left + (access_letter + 1) * advance + 2;
  Expect(runs == 1 && line_right - line_left + 1 >= advance * 0.6 && line_left >= letter_left &&
             line_right <= letter_right,
         std::string(name) + " underlines its access letter (letter " + std::to_string(access_letter + 1) + ")");
}

// The share of the logo's inked 2 x 2 blocks whose four pixels differ, at the block grid that
// makes it smallest. A picture enlarged pixel by pixel has none at its own grid; one drawn at the
// screen's pixels has plenty at every grid, along each slanted edge of its letters.
double SharpBlocks(const QRect& area) {
  double lowest = 1.0;
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      int inked = 0, varied = 0;
      for (int y = area.top() + dy; y + 1 <= area.bottom(); y += 2)
        for (int x = area.left() + dx; x + 1 <= area.right(); x += 2) {
          const QColor block[] = {At(x, y), At(x + 1, y), At(x, y + 1), At(x + 1, y + 1)};
          int spread = 0;
          bool any_ink = false;
          for (const QColor& a : block) {
            any_ink |= !Black(a);
            for (const QColor& b : block)
              spread = std::max({spread, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                 std::abs(a.blue() - b.blue())});
          }
          inked += any_ink;
          // Past what JPEG's noise alone puts between neighbours.
          varied += any_ink && spread > 48;
        }
      if (inked) lowest = std::min(lowest, double(varied) / inked);
    }
  return lowest;
}

// Neighbouring pixels of `area` that step by more than `step` in some colour: an edge that is
// crossed in one pixel. Enlarging smoothly spreads every edge of the 1x picture over two pixels
// or more, halving its steps.
int SteepSteps(const QRect& area, int step) {
  auto steep = [step](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) > step || std::abs(a.green() - b.green()) > step ||
           std::abs(a.blue() - b.blue()) > step;
  };
  int count = 0;
  for (int y = area.top(); y < area.bottom(); ++y)
    for (int x = area.left(); x < area.right(); ++x)
      count += steep(At(x, y), At(x + 1, y)) + steep(At(x, y), At(x, y + 1));
  return count;
}

// At twice the scale: the window twice as large, the logo in its colours and sharp.
int CheckDoubled(const QSize& size) {
  Expect(size == QSize(690, 338), "the window is 690 x 338 pixels");
  Expect(shot.rect().contains(QRect(origin, size)), "the window lies on the screen");
  if (failures) return 1;
  const QRect logo(16, 16, 476, 112);
  Expect(Count(logo, Blue) > 400, "blue in the logo");
  Expect(Count(logo, White) > 400, "white in the logo");
  Expect(Count(logo, Green) > 400, "green in the logo");
  const double sharp = SharpBlocks(logo);
  Expect(sharp > 0.2, "the logo is not enlarged pixel by pixel: " + std::to_string(int(sharp * 100)) +
                          "% of its inked blocks have detail inside");
  const int steep = SteepSteps(logo, 160);
  Expect(steep > 1000, "the logo is not enlarged smoothly: " + std::to_string(steep) + " edges crossed in one pixel");
  std::printf("%d failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 7 || argc > 8 || !shot.load(argv[1])) {
    std::fprintf(stderr, "usage: window_look_check SCREENSHOT.png LEFT TOP WIDTH HEIGHT SCALE [ready]\n");
    return 2;
  }
  origin = {std::atoi(argv[2]), std::atoi(argv[3])};
  const QSize size(std::atoi(argv[4]), std::atoi(argv[5]));
  if (std::atoi(argv[6]) == 2) return CheckDoubled(size);
  Expect(size == QSize(345, 169), "the window is 345 x 169 pixels");
  Expect(shot.rect().contains(QRect(origin, size)), "the window lies on the screen");
  if (failures) return 1;

  // Bare ground: left of the logo, right of the commands, right of the group box, under it.
  Expect(Count({0, 0, 8, 169 - 17}, Black) == 8 * (169 - 17), "black ground left of the logo");
  Expect(Count({338, 80, 7, 72}, Black) == 7 * 72, "black ground right of the group box");
  Expect(Count({0, 146, 345, 6}, Black) == 345 * 6, "black ground between the group box and the status line");

  // The logo above the version line: the three colours of its lettering.
  const QRect logo(8, 8, 238, 56);
  Expect(Count(logo, Blue) > 100, "blue in the logo");
  Expect(Count(logo, White) > 100, "white in the logo");
  Expect(Count(logo, Green) > 100, "green in the logo");

  // The version line over the logo's lower part, right-aligned: its text ends near the right edge.
  const QRect version(72, 64, 161, 16);
  int green_left = 999, green_right = -1;
  for (int y = version.top(); y <= version.bottom(); ++y)
    for (int x = version.left(); x <= version.right(); ++x)
      if (Green(At(x, y))) {
        green_left = std::min(green_left, x);
        green_right = std::max(green_right, x);
      }
  Expect(Count(version, Green) > 60, "green text on the version line");
  Expect(green_right >= version.right() - 8 && green_left > version.left() + 40,
         "the version text is right-aligned (" + std::to_string(green_left) + ".." + std::to_string(green_right) + ")");

  // The status line: light across the full width of the bottom 17 rows, with dark text on it.
  // Its centred text leaves some 60 pixels bare at either end.
  Expect(Count({0, 152, 60, 17}, Light) == 60 * 17 && Count({285, 152, 60, 17}, Light) == 60 * 17,
         "a light status bar over the full width of rows 152-168");
  Expect(!Light(At(0, 151)) && !Light(At(344, 151)), "the status bar starts at row 152");
  Expect(Count({60, 152, 225, 17}, [](const QColor& c) { return c.lightness() < 100; }) > 100,
         "dark text on the status bar");

  CheckCaption("convert", {256, 16, 81, 25}, 7, 0, 16);
  // Greyed until both files are chosen; white once they are.
  const bool ready = argc == 8 && std::string(argv[7]) == "ready";
  const int convert_white = Count({256, 16, 81, 25}, White);
  Expect(ready ? convert_white > 40 : convert_white == 0,
         std::string("convert ") + (ready ? "is live" : "is greyed") + " (" + std::to_string(convert_white) +
             " white pixels)");
  CheckCaption("exit", {256, 48, 81, 25}, 4, 1, 16);
  CheckCaption("gym browse", {256, 96, 73, 17}, 9, 0, 13);
  CheckCaption("mid browse", {256, 120, 73, 17}, 9, 0, 13);

  std::printf("%d failed\n", failures);
  return failures ? 1 : 0;
}
