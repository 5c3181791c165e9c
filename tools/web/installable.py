#!/usr/bin/python3
"""Makes the web folder installable and able to open offline.

    installable.py NAMES ICON FOLDER

Writes into FOLDER (the page as tools/web/build.sh stages it, with
index.html, manifest.webmanifest and the sw.js template already there) the
icons the page and its manifest name, made from ICON (assets/snowscene.png)
in the sizes a browser or a phone asks for: icon-32.png (the tab's),
icon-192.png and icon-512.png, icon-maskable-192.png and
icon-maskable-512.png (the picture within the middle circle a phone may
cut the icon to, on the sky's colour), apple-touch-icon.png (180, opaque,
as iOS wants it); and fills in sw.js the files the page loads (the four
assets from NAMES, assets/names.txt) and a key made from their bytes, so
that a new build replaces what browsers kept of the old one.
"""
import hashlib
import json
import pathlib
import re
import sys

from PIL import Image

# The night sky at the icon's top: the manifest's theme colour.
SKY = (0x0E, 0x1A, 0x3D, 255)
# The share of a maskable icon's side that the picture takes: its corners
# then lie close to the circle a phone keeps.
MASKABLE_SHARE = 0.72


def save(image, path):
    # No time stamps or other chunks that change from build to build.
    image.save(path, format="PNG", optimize=True)


def resized(icon, size):
    return icon.resize((size, size), Image.LANCZOS)


def on_sky(icon, size, share):
    out = Image.new("RGBA", (size, size), SKY)
    inner = round(size * share)
    picture = resized(icon, inner)
    at = (size - inner) // 2
    out.alpha_composite(picture, (at, at))
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: installable.py NAMES ICON FOLDER")
    names, icon_path, folder = (pathlib.Path(a) for a in sys.argv[1:])
    try:
        icon = Image.open(icon_path).convert("RGBA")
    except OSError as e:
        sys.exit(f"installable.py: cannot read {icon_path}: {e}")
    icons = {
        "icon-32.png": resized(icon, 32),
        "icon-192.png": resized(icon, 192),
        "icon-512.png": resized(icon, 512),
        "icon-maskable-192.png": on_sky(icon, 192, MASKABLE_SHARE),
        "icon-maskable-512.png": on_sky(icon, 512, MASKABLE_SHARE),
        "apple-touch-icon.png": on_sky(icon, 180, 1.0).convert("RGB"),
    }
    for name, image in icons.items():
        save(image, folder / name)

    # Every file named by the manifest must be there.
    manifest = json.loads((folder / "manifest.webmanifest").read_text(encoding="utf-8"))
    for entry in manifest["icons"]:
        if entry["src"] not in icons:
            sys.exit(f"installable.py: the manifest names {entry['src']}, which is not made")

    assets = [line.split(" ", 1)[1] for line in names.read_text(encoding="utf-8").splitlines()
              if re.match(r"[a-z]+ ", line)]
    files = ["index.html", "page.js", "photo.js", "snowscene.js", "snowscene.wasm", "manifest.webmanifest",
             *icons, *assets]
    key = hashlib.sha256()
    for name in files:
        key.update(name.encode("utf-8") + b"\0" + (folder / name).read_bytes())
    worker = folder / "sw.js"
    text = worker.read_text(encoding="utf-8")
    for mark in ("@SNOWSCENE_OFFLINE_FILES@", "@SNOWSCENE_OFFLINE_KEY@"):
        if mark not in text:
            sys.exit(f"installable.py: {worker} has no {mark}")
    # "./" is the folder itself, as the page's address usually names it.
    text = text.replace("@SNOWSCENE_OFFLINE_FILES@", json.dumps(["./", *files]))
    text = text.replace("@SNOWSCENE_OFFLINE_KEY@", key.hexdigest()[:16])
    worker.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
