/*
 * Settles both output names and opens the picture before the conversion, then draws the picture
 * from the MIDI bytes that come back with the result.
 */
#include "cli/convert_file.h"

#include "cli/output_check.h"
#include "io/output_target.h"
#include "preview/preview.h"

namespace korvane {

Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 const std::optional<FaithfulOptions>& faithful, StatusLine& status,
                                 const std::string& preview) {
  if (auto refused = RefuseTerminalOutput(output)) return *refused;
  const ConversionOptions options{.faithful = faithful, .replace = replace};
  if (preview.empty()) return ConvertLog(input, MidiTarget::File(output), options, status);
  if (SameOutputKey(preview) == SameOutputKey(output))
    return Error{preview, "is the MIDI file's own name: the picture needs a file of its own"};
  auto picture = OpenPreview(preview, replace);
  if (!picture) return picture.error();
  // Unlike the call above for a run without a picture, this keeps the MIDI bytes in the result for
  // WritePreview.
  auto converted = ConvertLog(input, MidiTarget::FileKeepingBytes(output), options, status);
  if (!converted) return converted;
  // Standard output has no name to title the picture with: the log's serves.
  const std::string midi_name = output == kStandardOutputName ? input : output;
  // The MIDI file is written by now: an error here is the picture's, and nothing takes the MIDI
  // file back.
  if (auto written = WritePreview(std::move(*picture), preview, converted->midi, midi_name); !written)
    return written.error();
  converted->midi = {};
  return converted;
}

}  // namespace korvane
