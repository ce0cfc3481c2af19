#!/usr/bin/python3
"""Generates the WAVE test files with tools independent of the engine.

sox writes:
  sox_s16_stereo_44100.wav  16-bit stereo, 44100 Hz, 1 s (176400 data bytes)
  sox_s24_stereo_44100.wav  24-bit stereo, 0.1 s (sox writes WAVE_FORMAT_EXTENSIBLE)
  sox_s16_quad_22050.wav    16-bit, 4 channels, 22050 Hz, 0.1 s (WAVE_FORMAT_EXTENSIBLE)
Python's wave module writes:
  py_u8_mono_11025.wav      8-bit mono, 11025 Hz, 11025 frames (no pad byte after odd data)
and this script copies it with a LIST chunk of odd length inserted before "data":
  py_u8_mono_11025_list.wav

Run from anywhere: python3 make_wave_corpus.py (needs sox on the PATH).
"""
import math
import os
import struct
import subprocess
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def sox(*args):
    subprocess.run(["sox", "-D", "-n", *args], check=True)


sox("-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", path("sox_s16_stereo_44100.wav"),
    "synth", "1.0", "sine", "440", "sine", "660", "vol", "0.5")
sox("-r", "44100", "-c", "2", "-b", "24", "-e", "signed-integer", path("sox_s24_stereo_44100.wav"),
    "synth", "0.1", "sine", "440", "vol", "0.5")
sox("-r", "22050", "-c", "4", "-b", "16", "-e", "signed-integer", path("sox_s16_quad_22050.wav"),
    "synth", "0.1", "sine", "300", "sine", "400", "sine", "500", "sine", "600", "vol", "0.5")

# 8-bit samples are unsigned, 128 being silence.
frames = bytes(128 + int(round(100 * math.sin(2 * math.pi * 441 * i / 11025))) for i in range(11025))
with wave.open(path("py_u8_mono_11025.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(1)
    w.setframerate(11025)
    w.writeframes(frames)

with open(path("py_u8_mono_11025.wav"), "rb") as f:
    image = f.read()
data_at = image.index(b"data")
listed = b"LIST" + struct.pack("<I", 13) + b"INFOICMT" + struct.pack("<I", 1) + b"x" + b"\x00"
body = image[12:data_at] + listed + image[data_at:]
with open(path("py_u8_mono_11025_list.wav"), "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)
