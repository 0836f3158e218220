#!/usr/bin/env python3
"""Synthesises the short two-note chime played when a download finishes."""
import math
import os
import struct
import sys
import wave

RATE = 22050


def tone(freq, seconds, volume=0.35):
    frames = int(RATE * seconds)
    out = []
    for i in range(frames):
        t = i / RATE
        envelope = math.exp(-6.0 * t)  # a soft bell-like decay
        sample = volume * envelope * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
        out.append(int(max(-1.0, min(1.0, sample)) * 32767))
    return out


def main(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    samples = tone(880.0, 0.18) + tone(1318.5, 0.35)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main(sys.argv[1])
