#!/usr/bin/env python3
"""Draws the fourteen device drawings of the front end (frontend/src/drawings/).

Each enclosure is a box in isometric projection (edges at 30 degrees), its
front bottom corner at the origin and the body above it. Line drawings hold
one group of three paths (silhouette 2, edges and main features 1.1, fine
detail 0.5); three of them carry a flat brand mark of four filled paths mapped
onto the lid (the KAVI 90.3 also onto its front). The two QZ drawings are
traced: small filled outlines only, no strokes. Run again after a change:
    python3 tools/drawings/make_drawings.py
"""

import math
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "frontend", "src", "drawings")
C, S = math.cos(math.radians(30)), 0.5
MARGIN = 4

# id, title, view box width, height, share of the width axis, form, detail variant
DRAWINGS = [
    ("qz-compact", "ZUNO QZ Compact", 212.63, 157.76, 0.6, "traced", 190),
    ("qz-grand", "ZUNO QZ Grand", 244.19, 177.45, 0.62, "traced", 271),
    ("vola-k6", "ZUNO VOLA K6", 235.76, 173.73, 0.6, "mark", 6),
    ("morvik-s2", "ZUNO Morvik S2", 281.19, 204.86, 0.64, "mark", 8),
    ("kavi-90-3", "ZUNO KAVI 90.3 DSP", 236.64, 175.39, 0.58, "mark2", 3),
    ("quella-a1", "JWX Quella A1", 260.96, 196.45, 0.6, "line", 4),
    ("quella-a2", "JWX Quella A2", 277.93, 206.25, 0.61, "line", 4),
    ("quella-a3", "JWX Quella A3", 289.25, 212.78, 0.62, "line", 5),
    ("quella-a4", "JWX Quella A4", 308.48, 223.88, 0.63, "line", 6),
    ("quella-a5", "JWX Quella A5", 337.19, 240.46, 0.65, "line", 7),
    ("quella-a6", "JWX Quella A6", 348.5, 246.99, 0.65, "line", 8),
    ("quella-a7", "JWX Quella A7", 342.99, 243.81, 0.65, "line", 8),
    ("quella-a8", "JWX Quella A8", 282.03, 208.61, 0.61, "line", 5),
    ("quella-a9", "JWX Quella A9", 367.59, 258.01, 0.66, "line", 9),
]


def n(v):
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


class Box:
    def __init__(self, w, h, share):
        span = (w - 2 * MARGIN) / C  # width + depth along the two axes
        self.W = span * share
        self.D = span - self.W
        self.H = h - 2 * MARGIN - span * S

    def p(self, u, v, z):
        """u along the width (to the right), v along the depth (to the left), z up."""
        return (u * C - v * C, -(u * S + v * S) - z)


def poly(points, close=True):
    d = "M" + " L".join(f"{n(x)} {n(y)}" for x, y in points)
    return d + (" Z" if close else "")


def line_paths(box, variant):
    W, D, H, p = box.W, box.D, box.H, box.p
    silhouette = poly([p(0, 0, 0), p(W, 0, 0), p(W, 0, H), p(W, D, H), p(0, D, H), p(0, D, 0)])
    edges = [poly([p(0, 0, 0), p(0, 0, H)], False), poly([p(0, 0, H), p(W, 0, H)], False),
             poly([p(0, 0, H), p(0, D, H)], False)]
    # a recessed lid panel and a foot line along the front
    inset = 0.08
    edges.append(poly([p(W * inset, D * inset, H), p(W * (1 - inset), D * inset, H),
                       p(W * (1 - inset), D * (1 - inset), H), p(W * inset, D * (1 - inset), H)]))
    edges.append(poly([p(W * 0.02, 0, H * 0.12), p(W * 0.98, 0, H * 0.12)], False))
    detail = []
    # vents on the front face
    vents = 6 + variant
    for i in range(vents):
        u = W * (0.12 + 0.76 * i / max(1, vents - 1))
        detail.append(poly([p(u, 0, H * 0.3), p(u, 0, H * 0.8)], False))
    # sockets on the side face: rounded slots, one per channel pair
    for i in range(max(2, variant)):
        v = D * (0.15 + 0.7 * (i + 0.5) / max(2, variant))
        half = D * 0.3 / max(2, variant)
        detail.append(poly([p(0, v - half, H * 0.35), p(0, v + half, H * 0.35),
                            p(0, v + half, H * 0.65), p(0, v - half, H * 0.65)]))
    # screws in the lid corners
    for u, v in ((0.04, 0.04), (0.96, 0.04), (0.96, 0.96), (0.04, 0.96)):
        cx, cy = p(W * u, D * v, H)
        detail.append(f"M{n(cx - 1.2)} {n(cy)} a1.2 1.2 0 1 0 2.4 0 a1.2 1.2 0 1 0 -2.4 0")
    # a label plate on the lid
    detail.append(poly([p(W * 0.6, D * 0.6, H), p(W * 0.85, D * 0.6, H), p(W * 0.85, D * 0.8, H),
                        p(W * 0.6, D * 0.8, H)]))
    return silhouette, " ".join(edges), " ".join(detail)


MARK = [  # a flat "Z" of four pieces on a 0..1 square
    [(0, 0), (1, 0), (1, 0.18), (0, 0.18)],
    [(0.7, 0.18), (1, 0.18), (0.3, 0.82), (0, 0.82)],
    [(0, 0.82), (1, 0.82), (1, 1), (0, 1)],
    [(0.42, 0.44), (0.58, 0.44), (0.58, 0.56), (0.42, 0.56)],
]


def mark_group(origin, ax, ay, size):
    a, b = ax[0] * size, ax[1] * size
    c, d = ay[0] * size, ay[1] * size
    paths = "".join(f'<path d="{poly(piece)}"/>' for piece in MARK)
    return (f'<g transform="matrix({n(a)} {n(b)} {n(c)} {n(d)} {n(origin[0])} {n(origin[1])})">'
            f"{paths}</g>")


def traced_paths(box, count):
    """Small filled outlines: the enclosure's faces as rings and its features as slots."""
    W, D, H, p = box.W, box.D, box.H, box.p
    t = 2.6
    out = []

    def ring(points, inner):
        out.append(f'<path fill-rule="evenodd" d="{poly(points)} {poly(inner)}"/>')

    ring([p(0, 0, 0), p(W, 0, 0), p(W, 0, H), p(0, 0, H)],
         [p(t, 0, t), p(W - t, 0, t), p(W - t, 0, H - t), p(t, 0, H - t)])
    ring([p(0, 0, 0), p(0, D, 0), p(0, D, H), p(0, 0, H)],
         [p(0, t, t), p(0, D - t, t), p(0, D - t, H - t), p(0, t, H - t)])
    ring([p(0, 0, H), p(W, 0, H), p(W, D, H), p(0, D, H)],
         [p(t, t, H), p(W - t, t, H), p(W - t, D - t, H), p(t, D - t, H)])
    remaining = count - len(out)
    # fins across the lid, slots on the front, pins on the side
    fins = remaining // 2
    for i in range(fins):
        v = D * (0.1 + 0.8 * i / max(1, fins - 1))
        out.append(f'<path d="{poly([p(W * 0.1, v, H), p(W * 0.9, v, H), p(W * 0.9, v + 0.9, H), p(W * 0.1, v + 0.9, H)])}"/>')
    remaining = count - len(out)
    slots = remaining - remaining // 3
    for i in range(slots):
        row, col = divmod(i, 20)
        u = W * (0.08 + 0.84 * col / 19)
        z = H * (0.25 + 0.1 * row)
        out.append(f'<path d="{poly([p(u, 0, z), p(u + 1.2, 0, z), p(u + 1.2, 0, z + H * 0.06), p(u, 0, z + H * 0.06)])}"/>')
    pins = count - len(out)
    for i in range(pins):
        row, col = divmod(i, 12)
        v = D * (0.1 + 0.8 * col / 11)
        z = H * (0.3 + 0.15 * row)
        out.append(f'<path d="{poly([p(0, v, z), p(0, v + 1.5, z), p(0, v + 1.5, z + 1.5), p(0, v, z + 1.5)])}"/>')
    assert len(out) == count, (len(out), count)
    return "".join(out)


def svg(drawing):
    ident, title, w, h, share, form, variant = drawing
    box = Box(w, h, share)
    min_x = -box.D * C - MARGIN
    min_y = -(box.H + (box.W + box.D) * S) - MARGIN
    head = (f'<svg xmlns="http://www.w3.org/2000/svg" fill="currentColor" aria-label="{title}" '
            f'viewBox="{n(min_x)} {n(min_y)} {n(w)} {n(h)}"><title>{title}</title>')
    if form == "traced":
        return head + traced_paths(box, variant) + "</svg>\n"
    silhouette, edges, detail = line_paths(box, variant)
    body = ('<g fill="none" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round">'
            f'<path stroke-width="2" d="{silhouette}"/><path stroke-width="1.1" d="{edges}"/>'
            f'<path stroke-width="0.5" d="{detail}"/></g>')
    if form.startswith("mark"):
        size = min(box.W, box.D) * 0.28
        # read from the front: x runs along the width, y towards the viewer
        origin = box.p(box.W * 0.16, box.D * 0.3 + size, box.H)
        body += mark_group(origin, (C, -S), (C, S), size)
        if form == "mark2":
            body += mark_group(box.p(box.W * 0.72, 0, box.H * 0.72), (C, -S), (0, 1), box.H * 0.3)
    return head + body + "</svg>\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    for drawing in DRAWINGS:
        with open(os.path.join(OUT, drawing[0] + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg(drawing))


if __name__ == "__main__":
    main()
