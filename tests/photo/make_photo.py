#!/usr/bin/python3
"""make_photo.py SOURCE OUT WIDTH HEIGHT ORIENTATION

A camera's photo for the cross checks: SOURCE scaled to WIDTH x HEIGHT as a
quality 90 JPEG (ImageMagick's convert), stored turned as EXIF ORIENTATION
(1 to 8) says it is to be shown, with that tag in an APP1 segment after SOI.
Only orientation 1 and 3 are made (as stored, or stored upside down).
"""
import struct
import subprocess
import sys

source, out, width, height, orientation = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
if orientation not in (1, 3):
    sys.exit("make_photo.py: orientation 1 or 3 only")
turn = ["-rotate", "180"] if orientation == 3 else []
jpeg = subprocess.run(["/usr/bin/convert", source, "-resize", f"{width}x{height}!", *turn, "-strip",
                       "-quality", "90", "jpeg:-"], check=True, stdout=subprocess.PIPE).stdout
assert jpeg[:2] == b"\xff\xd8", "convert gave no JPEG"
# A little-endian TIFF header and one IFD with the orientation (SHORT, 1).
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
app1 = b"Exif\x00\x00" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
with open(out, "wb") as f:
    f.write(jpeg[:2] + segment + jpeg[2:])
