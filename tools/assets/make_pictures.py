#!/usr/bin/python3
"""Writes the picture, the matte, the flake sprites and the icon.

  make_pictures.py OUT_DIR [--preview DIR]

OUT_DIR receives the picture, the matte and the sprites under the names
assets/names.txt gives them, and snowscene.png.
With --preview, DIR also receives picture.png and overlay.png (the matte
tinted red over the picture) for a person to look at.
"""

import argparse
import math
import os

import cairo
import numpy as np
from PIL import Image

import scene


def asset_name(role):
    """The file name assets/names.txt, the assets' one list, gives ROLE."""
    names = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'assets', 'names.txt')
    with open(names, encoding='utf-8') as f:
        for line in f:
            if line.startswith(role + ' '):
                return line[len(role) + 1:].rstrip('\n')
    raise SystemExit(f'assets/names.txt names no {role}')


def surface_to_array(surface):
    """RGB24/ARGB32 cairo surface -> (h, w, 4) uint8 array in R, G, B, A order."""
    w, h = surface.get_width(), surface.get_height()
    stride = surface.get_stride()
    buf = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride)[:, : w * 4].reshape(h, w, 4)
    # cairo stores native-endian 32-bit words 0xAARRGGBB: on little endian B, G, R, A
    return buf[:, :, [2, 1, 0, 3]].copy()


def save_png(img, path):
    # Pillow writes no time chunk unless asked, so equal pixels give equal bytes
    img.save(path, format='PNG', optimize=False, compress_level=9)


def make_picture(elements):
    rgb = surface_to_array(scene.render_picture(elements))[:, :, :3].astype(np.float32)
    # a little seeded grain hides gradient banding in the night sky
    noise = np.random.default_rng(1818).uniform(-1.2, 1.2, size=rgb.shape[:2])[:, :, None]
    return np.clip(np.round(rgb + noise), 0, 255).astype(np.uint8)


def make_matte(elements):
    m = surface_to_array(scene.render_matte(elements))[:, :, 0]
    return np.where(m > 127, 255, 0).astype(np.uint8)


# Four 3 x 3 flakes: (alpha, brightness) per texel. White with a touch of
# blue, soft edges so that they sit smoothly on the dark sky.
FLAKES = [
    # a plus-shaped star
    [[0.00, 0.55, 0.00],
     [0.55, 1.00, 0.55],
     [0.00, 0.55, 0.00]],
    # a round, soft flake
    [[0.30, 0.70, 0.30],
     [0.70, 1.00, 0.70],
     [0.30, 0.70, 0.30]],
    # a diagonal cross, like a tumbling crystal
    [[0.55, 0.10, 0.45],
     [0.10, 1.00, 0.15],
     [0.40, 0.15, 0.60]],
    # a small lopsided clump
    [[0.15, 0.80, 0.35],
     [0.85, 1.00, 0.55],
     [0.20, 0.45, 0.10]],
]


def make_sprites():
    sheet = np.zeros((3, 12, 4), dtype=np.uint8)
    tints = [(255, 255, 255), (236, 242, 255), (248, 250, 255), (230, 238, 255)]
    for i, (flake, tint) in enumerate(zip(FLAKES, tints)):
        for y in range(3):
            for x in range(3):
                a = flake[y][x]
                sheet[y, i * 3 + x, :3] = tint
                sheet[y, i * 3 + x, 3] = int(round(255 * a))
    # fully transparent texels carry no colour
    sheet[sheet[:, :, 3] == 0] = 0
    return sheet


def make_icon(picture):
    """128 x 128: the church and its houses from the picture, with a big
    six-armed flake over the sky."""
    crop = Image.fromarray(picture).crop((212, 150, 212 + 420, 150 + 420)).resize((128, 128), Image.LANCZOS)
    base = np.asarray(crop.convert('RGBA')).copy()
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 128, 128)
    ctx = cairo.Context(surface)
    # rounded tile of the picture
    img = cairo.ImageSurface.create_for_data(bytearray(base[:, :, [2, 1, 0, 3]].tobytes()), cairo.FORMAT_ARGB32, 128, 128)
    r = 18
    ctx.new_sub_path()
    ctx.arc(128 - r, r, r, -math.pi / 2, 0)
    ctx.arc(128 - r, 128 - r, r, 0, math.pi / 2)
    ctx.arc(r, 128 - r, r, math.pi / 2, math.pi)
    ctx.arc(r, r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()
    ctx.save()
    ctx.clip()
    ctx.set_source_surface(img, 0, 0)
    ctx.paint()
    ctx.restore()
    # the flake
    cx, cy, R = 84, 40, 30
    scene.soft_glow(ctx, cx, cy, R * 1.5, (0.8, 0.85, 1.0), 0.45)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for width, colour in ((6.0, (0.16, 0.22, 0.42, 0.55)), (3.2, (1, 1, 1, 1))):
        ctx.set_line_width(width)
        ctx.set_source_rgba(*colour)
        for k in range(6):
            a = k * math.pi / 3 - math.pi / 2
            ux, uy = math.cos(a), math.sin(a)
            vx, vy = -uy, ux
            ctx.move_to(cx, cy)
            ctx.line_to(cx + ux * R, cy + uy * R)
            for along, side in ((0.45, 0.30), (0.72, 0.22)):
                bx, by = cx + ux * R * along, cy + uy * R * along
                for s in (-1, 1):
                    ctx.move_to(bx, by)
                    ctx.line_to(bx + (ux * 0.6 + vx * s) * R * side, by + (uy * 0.6 + vy * s) * R * side)
        ctx.stroke()
    ctx.arc(cx, cy, 3.2, 0, 2 * math.pi)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill()
    surface.flush()
    argb = surface_to_array(surface)
    # cairo stores premultiplied alpha; undo it for the PNG
    a = argb[:, :, 3:4].astype(np.float32)
    rgb = np.where(a > 0, np.clip(np.round(argb[:, :, :3] * 255.0 / np.maximum(a, 1)), 0, 255), 0)
    return np.concatenate([rgb, a], axis=2).astype(np.uint8)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--preview')
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    elements = scene.build_scene()
    picture = make_picture(elements)
    matte = make_matte(elements)
    Image.fromarray(picture).save(os.path.join(args.out, asset_name('picture')), format='JPEG', quality=92,
                                  subsampling=0, optimize=False)
    save_png(Image.fromarray(matte, mode='L'), os.path.join(args.out, asset_name('matte')))
    save_png(Image.fromarray(make_sprites(), mode='RGBA'), os.path.join(args.out, asset_name('sprites')))
    save_png(Image.fromarray(make_icon(picture), mode='RGBA'), os.path.join(args.out, 'snowscene.png'))
    share = float((matte == 255).mean())
    print(f'matte: {share * 100:.1f} % of the picture catches snow')
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        Image.fromarray(picture).save(os.path.join(args.preview, 'picture.png'))
        over = picture.astype(np.float32)
        m = matte == 255
        over[m] = over[m] * 0.5 + np.array([255, 0, 0]) * 0.5
        Image.fromarray(over.astype(np.uint8)).save(os.path.join(args.preview, 'overlay.png'))
        Image.fromarray(matte).save(os.path.join(args.preview, 'matte.png'))


if __name__ == '__main__':
    main()
