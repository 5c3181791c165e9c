#!/usr/bin/python3
"""Makes the single-file page from the web folder.

    single_file.py NAMES FOLDER OUT.html

The folder's index.html with its scripts written inside it, and the module
and the four assets (named in NAMES, assets/names.txt) as data: URLs in window.snowsceneEmbedded, which the page
fetches instead of the files beside it: a page opened from disk (file://)
may read no other file, but it may read data: URLs.
"""
import base64
import json
import pathlib
import re
import sys

TYPES = {".wasm": "application/wasm", ".jpg": "image/jpeg", ".png": "image/png", ".ogg": "audio/ogg"}


def inline_script(text):
    # Inside <script>, "</script" would end the element early; "<\/" reads
    # the same in JavaScript's strings, regular expressions and comments.
    return "<script>\n" + re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE) + "\n</script>"


def data_url(path):
    return "data:" + TYPES[path.suffix] + ";base64," + base64.b64encode(path.read_bytes()).decode("ascii")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: single_file.py NAMES FOLDER OUT.html")
    names, folder, out = (pathlib.Path(a) for a in sys.argv[1:])
    assets = [line.split(" ", 1)[1] for line in names.read_text(encoding="utf-8").splitlines()
              if re.match(r"[a-z]+ ", line)]
    html = (folder / "index.html").read_text(encoding="utf-8")
    embedded = {}
    for name in ["snowscene.wasm"] + assets:
        embedded[name] = data_url(folder / name)
    scripts = [
        "window.snowsceneEmbedded = " + json.dumps(embedded) + ";",
        (folder / "snowscene.js").read_text(encoding="utf-8"),
        (folder / "page.js").read_text(encoding="utf-8"),
        (folder / "photo.js").read_text(encoding="utf-8"),
    ]
    # A page from disk is no app: no manifest (a browser would only fail
    # to read it), and the icons inside the page.
    html = re.sub(r'<link rel="manifest"[^>]*>\n?', "", html)
    html = re.sub(r'(<link rel="(?:icon|apple-touch-icon)"[^>]* href=")([^":]+)(")',
                  lambda m: m.group(1) + data_url(folder / m.group(2)) + m.group(3), html)
    tags = '<script src="snowscene.js"></script>\n<script src="page.js"></script>\n<script src="photo.js"></script>'
    if tags not in html:
        sys.exit(f"single_file.py: {folder / 'index.html'} does not load snowscene.js, page.js and photo.js as expected")
    html = html.replace(tags, "\n".join(inline_script(s) for s in scripts))
    out.write_text(html, encoding="utf-8")


if __name__ == "__main__":
    main()
