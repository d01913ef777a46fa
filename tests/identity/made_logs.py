#!/usr/bin/env python3
"""Writes N made logs of Genesis music, the same for the same seed: GYM, VGM and VGZ logs with
FM patches, notes, slides and levels, PSG tones and noise, DAC samples written and streamed,
loops and tags. The identity check converts them with the tree before a change and after it.

usage: made_logs.py SEED N FOLDER
"""
import gzip
import os
import random
import struct
import sys

FRAME = 735
PAL_FRAME = 882


def patch(rng, drum=False):
    """A patch's registers: (register base, one value per operator) and FB/ALG."""
    ops = []
    for _ in range(4):
        ops.append({
            0x30: rng.randrange(8) << 4 | (rng.choice([0, 1, 1, 2, 3, 4, 7, 15]) if not drum else rng.choice([0, 7, 12, 15])),
            0x40: rng.randrange(0, 60),
            0x50: rng.randrange(4) << 6 | rng.randrange(10, 32),
            0x60: rng.randrange(2) << 7 | rng.randrange(0, 32),
            0x70: rng.randrange(0, 32),
            0x80: rng.randrange(16) << 4 | rng.randrange(16),
            0x90: rng.choice([0, 0, 0, 8, 10]),
        })
    fb = rng.randrange(8) if not drum else rng.choice([6, 7])
    return ops, fb << 3 | rng.randrange(8)


class Log:
    """Writes as a list of ('fm', port, reg, data), ('psg', data), ('wait', samples), ('raw', bytes)."""

    def __init__(self):
        self.events = []

    def fm(self, ch, reg, data):
        port, c = (0, ch) if ch < 3 else (1, ch - 3)
        self.events.append(('fm', port, reg + c if reg >= 0xA0 or reg < 0x30 else reg, data))

    def fm_raw(self, port, reg, data):
        self.events.append(('fm', port, reg, data))

    def psg(self, data):
        self.events.append(('psg', data))

    def wait(self, samples):
        self.events.append(('wait', samples))

    def raw(self, data):
        self.events.append(('raw', bytes(data)))

    def mark_loop(self):
        self.events.append(('loop',))


def set_patch(log, ch, regs):
    ops, fbalg = regs
    port, c = (0, ch) if ch < 3 else (1, ch - 3)
    for k, op in enumerate(ops):
        slot = (0, 8, 4, 12)[k]
        for base, value in op.items():
            log.fm_raw(port, base + slot + c, value)
    log.fm_raw(port, 0xB0 + c, fbalg)
    log.fm_raw(port, 0xB4 + c, 0xC0 if ch % 3 else log_rng_pan(log))


def log_rng_pan(log):
    return log.pan_rng.choice([0xC0, 0x80, 0x40, 0xC0])


def key(log, ch, on):
    log.fm_raw(0, 0x28, (0xF0 if on else 0) | (ch if ch < 3 else ch + 1))


def freq(log, ch, block, fnum):
    port, c = (0, ch) if ch < 3 else (1, ch - 3)
    log.fm_raw(port, 0xA4 + c, block << 3 | fnum >> 8)
    log.fm_raw(port, 0xA0 + c, fnum & 0xFF)


def dac_sample(rng, n):
    """A drum's bytes: noise or a falling tone, fading out, around the midpoint 0x80."""
    depth = rng.choice([20, 50, 90])
    period = rng.choice([0, 0, 8, 20, 45])
    out = bytearray()
    for i in range(n):
        fade = 1 - i / n
        value = rng.gauss(0, depth) if period == 0 else depth * (1 if (i // period) % 2 else -1)
        out.append(max(0, min(255, 0x80 + int(value * fade))))
    return bytes(out)


FNUMS = [617, 654, 693, 734, 778, 824, 873, 925, 980, 1038, 1100, 1165]


def song(rng, dac_kind, frames, frame):
    log = Log()
    log.pan_rng = rng
    log.fm_raw(0, 0x22, rng.choice([0, 0x08, 0x0B]))
    log.fm_raw(0, 0x27, 0)
    pool = [patch(rng, drum=(i == 0 and rng.random() < 0.4)) for i in range(rng.randrange(2, 7))]
    channels = rng.sample(range(6 if dac_kind == 'none' else 5), rng.randrange(1, 6 if dac_kind == 'none' else 5))
    step = rng.choice([6, 7, 8, 12, 5, 9, 10])
    swing = rng.random() < 0.3
    state = {}
    for ch in channels:
        state[ch] = {'patch': rng.randrange(len(pool)), 'note': None, 'len': rng.choice([1, 2, 3, 4]),
                     'vib': rng.random() < 0.3, 'slide': rng.random() < 0.2, 'left': 0, 'deg': rng.randrange(12)}
        set_patch(log, ch, pool[state[ch]['patch']])
    psg_voices = rng.sample(range(3), rng.randrange(0, 4))
    noise = rng.random() < 0.5
    if dac_kind != 'none':
        log.fm_raw(0, 0x2B, 0x80)
        log.fm_raw(1, 0xB6, 0xC0)
    row = 0
    loop_at = rng.randrange(frames // 4, frames * 3 // 4) if rng.random() < 0.6 else None
    samples = [dac_sample(rng, rng.randrange(200, 3000)) for _ in range(rng.randrange(1, 5))]
    log.samples = samples
    for f in range(frames):
        if loop_at == f:
            log.mark_loop()
        beat = f % step == (1 if swing and (f // step) % 2 else 0)
        for ch in channels:
            s = state[ch]
            if beat and rng.random() < 0.8:
                s['left'] -= 1
                if s['left'] <= 0:
                    if s['note'] is not None and rng.random() < 0.7:
                        key(log, ch, False)
                    if rng.random() < 0.15:
                        s['patch'] = rng.randrange(len(pool))
                        set_patch(log, ch, pool[s['patch']])
                    s['deg'] = (s['deg'] + rng.choice([-5, -3, -2, 0, 2, 4, 7])) % 12
                    block = rng.choice([2, 3, 4, 4, 5]) if ch else rng.choice([1, 2])
                    s['note'] = (block, FNUMS[s['deg']])
                    freq(log, ch, *s['note'])
                    carrier = {0: 12, 1: 12, 2: 12, 3: 12, 4: 4, 5: 4, 6: 4, 7: 0}[pool[s['patch']][1] & 7]
                    log.fm_raw(0 if ch < 3 else 1, 0x40 + carrier + ch % 3, rng.randrange(0, 40))
                    key(log, ch, True)
                    s['left'] = s['len']
            elif s['note'] is not None and s['vib'] and f % 2 == 0:
                block, fnum = s['note']
                freq(log, ch, block, max(1, min(2047, fnum + rng.choice([-3, 0, 3]))))
            elif s['note'] is not None and s['slide'] and rng.random() < 0.3:
                block, fnum = s['note']
                s['note'] = (block, max(300, min(2047, fnum + rng.choice([-40, 25, 60]))))
                freq(log, ch, *s['note'])
        for v in psg_voices:
            if beat and rng.random() < 0.6:
                period = rng.randrange(60, 1000)
                log.psg(0x80 | v << 5 | period & 15)
                log.psg(period >> 4 & 0x3F)
                log.psg(0x90 | v << 5 | rng.randrange(0, 12))
            elif rng.random() < 0.1:
                log.psg(0x90 | v << 5 | rng.randrange(0, 16))
        if noise and beat and rng.random() < 0.5:
            log.psg(0xE0 | rng.randrange(8))
            log.psg(0xF0 | rng.randrange(0, 8))
        elif noise and rng.random() < 0.3:
            log.psg(0xF0 | rng.randrange(8, 16))
        if dac_kind != 'none' and beat and rng.random() < 0.6:
            log.events.append(('dac', rng.randrange(len(samples)), rng.choice([8000, 11025, 16000, 22050, 7000])))
        elif rng.random() < 0.01:
            log.raw([rng.randrange(256) for _ in range(rng.randrange(1, 4))])
        log.wait(frame)
        row += 1
    return log


def gym_bytes(log):
    out = bytearray()
    for e in log.events:
        if e[0] == 'fm':
            out += bytes([1 + e[1], e[2], e[3]])
        elif e[0] == 'psg':
            out += bytes([3, e[1]])
        elif e[0] == 'wait':
            out += b'\x00'
        elif e[0] == 'dac':
            # A burst of a sample's bytes, a frame's worth, written into the DAC register.
            data = log.samples[e[1]][:e[2] // 60]
            for b in data:
                out += bytes([1, 0x2A, b])
        elif e[0] == 'raw':
            out += bytes(min(b, 3) if i == 0 else b for i, b in enumerate(e[1]))
    return bytes(out)


def utf16z(text):
    return text.encode('utf-16-le') + b'\0\0'


def vgm_bytes(log, rng, dac_kind, pal):
    body = bytearray()
    bank = b''.join(log.samples)
    starts = []
    at = 0
    for s in log.samples:
        starts.append(at)
        at += len(s)
    if dac_kind in ('stream', 'direct'):
        for sample in log.samples:  # a block each, which the streams' fast starts name
            body += b'\x67\x66\x00' + struct.pack('<I', len(sample)) + sample
    if dac_kind == 'stream':
        body += b'\x90\x00\x02\x00\x2A' + b'\x91\x00\x00\x01\x00'
    loop = None
    pending = 0

    def flush():
        nonlocal pending
        while pending > 0:
            n = min(pending, 65535)
            if n == FRAME:
                body.extend(b'\x62')
            elif n == PAL_FRAME:
                body.extend(b'\x63')
            elif n <= 16:
                body.extend(bytes([0x70 + n - 1]))
            else:
                body.extend(b'\x61' + struct.pack('<H', n))
            pending -= n

    total = 0
    for e in log.events:
        if e[0] == 'wait':
            pending += e[1]
            total += e[1]
            continue
        if e[0] == 'dac' and dac_kind == 'direct':
            # The sample's bytes through 0x8n, each with a wait, then the rest of the frame.
            flush()
            data = log.samples[e[1]]
            body += b'\xE0' + struct.pack('<I', starts[e[1]])
            gap = max(1, 44100 // e[2])
            for b in data[: (FRAME * 2) // gap]:
                body.append(0x80 + min(gap, 15))
                pending -= min(gap, 15)
            if pending < 0:
                total -= pending
                pending = 0
            continue
        flush()
        if e[0] == 'loop':
            loop = len(body)
        elif e[0] == 'fm':
            body += bytes([0x52 + e[1], e[2], e[3]])
        elif e[0] == 'psg':
            body += bytes([0x50, e[1]])
        elif e[0] == 'dac':
            kind = rng.random()
            if kind < 0.6:
                body += b'\x92\x00' + struct.pack('<I', e[2])
                body += b'\x93\x00' + struct.pack('<I', starts[e[1]]) + b'\x01' + struct.pack('<I', len(log.samples[e[1]]))
            elif kind < 0.8:
                body += b'\x92\x00' + struct.pack('<I', e[2])
                body += b'\x95\x00' + struct.pack('<H', e[1]) + b'\x00'
            elif kind < 0.9:
                body += b'\x93\x00' + struct.pack('<I', starts[e[1]]) + b'\x02' + struct.pack('<I', rng.randrange(20, 200))
            else:
                body += b'\x94\x00'
        elif e[0] == 'raw':
            pass
    flush()
    body += b'\x66'
    gd3 = b''
    if rng.random() < 0.6:
        texts = [rng.choice(['Made Song', 'Stage 1', '']), '', 'Made Game', '', 'Sega Genesis', '', 'Nobody', '', '2026', 'seed', '']
        data = b''.join(utf16z(t) for t in texts)
        gd3 = b'Gd3 ' + struct.pack('<II', 0x100, len(data)) + data
    header = bytearray(0x40)
    header[0:4] = b'Vgm '
    struct.pack_into('<I', header, 0x08, 0x150)
    struct.pack_into('<I', header, 0x0C, 3579545)
    struct.pack_into('<I', header, 0x18, total)
    if loop is not None:
        struct.pack_into('<I', header, 0x1C, 0x40 + loop - 0x1C)
        loop_samples = 0
        struct.pack_into('<I', header, 0x20, max(1, total // 2))
    struct.pack_into('<I', header, 0x24, 50 if pal else 60)
    struct.pack_into('<I', header, 0x2C, 7670453 if not pal else 7600489)
    struct.pack_into('<I', header, 0x34, 0x40 - 0x34)
    if gd3:
        struct.pack_into('<I', header, 0x14, 0x40 + len(body) - 0x14)
    out = bytes(header) + bytes(body) + gd3
    out = bytearray(out)
    struct.pack_into('<I', out, 0x04, len(out) - 4)
    return bytes(out)


def main():
    seed, count, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        rng = random.Random(seed * 100003 + i)
        form = rng.choice(['gym', 'gym', 'vgm', 'vgm', 'vgm', 'vgz'])
        dac_kind = rng.choice(['none', 'none', 'direct', 'stream'] if form != 'gym' else ['none', 'none', 'direct'])
        pal = form != 'gym' and rng.random() < 0.2
        frames = rng.randrange(60, 1200)
        log = song(rng, dac_kind, frames, PAL_FRAME if pal else FRAME)
        name = os.path.join(folder, 'made-%03d.%s' % (i, form))
        if form == 'gym':
            data = gym_bytes(log)
        else:
            data = vgm_bytes(log, rng, dac_kind, pal)
            if form == 'vgz':
                data = gzip.compress(data, mtime=0)
        with open(name, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
