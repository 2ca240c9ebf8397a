#!/usr/bin/env python3
"""PSNR and SSIM (8x8 windows, luma) of two JPEGs of the same size.

Decodes through ImageMagick's `convert` to binary PPM, so that nothing but
the standard library is needed.
"""
import math
import subprocess
import sys


def read_ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def luma(pixels):
    return [0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2] for i in range(0, len(pixels), 3)]


def psnr(a, b):
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def ssim(a, b, width, height, window=8):
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    total, count = 0.0, 0
    for top in range(0, height - window + 1, window):
        for left in range(0, width - window + 1, window):
            xs = [a[(top + r) * width + left + c] for r in range(window) for c in range(window)]
            ys = [b[(top + r) * width + left + c] for r in range(window) for c in range(window)]
            n = len(xs)
            mx, my = sum(xs) / n, sum(ys) / n
            vx = sum((x - mx) ** 2 for x in xs) / (n - 1)
            vy = sum((y - my) ** 2 for y in ys) / (n - 1)
            cov = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / (n - 1)
            total += ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))
            count += 1
    return total / count


def main():
    wa, ha, pa = read_ppm(sys.argv[1])
    wb, hb, pb = read_ppm(sys.argv[2])
    if (wa, ha) != (wb, hb):
        print(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
        return 1
    print(f"size={wa}x{ha} psnr_rgb={psnr(pa, pb):.2f}dB ssim_luma={ssim(luma(pa), luma(pb), wa, ha):.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
