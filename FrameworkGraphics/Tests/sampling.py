"""Direct3D's texture sampling of a 4x4 RGBA8 texture, drawn over a 16x16 target with
uv = (pixel centre / 16) * 2 - 0.5. Arguments: texel file, mode (point|linear), address
modes u and v (wrap|mirror|clamp|border), border colour (four floats), output file."""
import sys

import numpy as np

texels = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(4, 4, 4).astype(np.float64) / 255.0
mode, address_u, address_v = sys.argv[2], sys.argv[3], sys.argv[4]
border = np.array([float(v) for v in sys.argv[5].split(",")])
size = 16


def address(i, n, how):
    if how == "wrap":
        return i % n, True
    if how == "mirror":
        period = i % (2 * n)
        return np.where(period < n, period, 2 * n - 1 - period), True
    if how == "clamp":
        return np.clip(i, 0, n - 1), True
    return np.clip(i, 0, n - 1), (i >= 0) & (i < n)


def fetch(x, y):
    cx, inside_x = address(x, 4, address_u)
    cy, inside_y = address(y, 4, address_v)
    values = texels[cy, cx]
    inside = np.broadcast_to(np.asarray(inside_x & inside_y)[..., None], values.shape)
    return np.where(inside, values, border)


centres = (np.arange(size) + 0.5) / size * 2.0 - 0.5
u, v = np.meshgrid(centres, centres)
if mode == "point":
    result = fetch(np.floor(u * 4).astype(int), np.floor(v * 4).astype(int))
else:
    fu, fv = u * 4 - 0.5, v * 4 - 0.5
    x0, y0 = np.floor(fu).astype(int), np.floor(fv).astype(int)
    wx, wy = (fu - x0)[..., None], (fv - y0)[..., None]
    result = ((1 - wx) * (1 - wy) * fetch(x0, y0) + wx * (1 - wy) * fetch(x0 + 1, y0) +
              (1 - wx) * wy * fetch(x0, y0 + 1) + wx * wy * fetch(x0 + 1, y0 + 1))
np.round(result * 255.0).astype(np.uint8).tofile(sys.argv[6])
