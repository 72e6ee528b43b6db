#!/usr/bin/env python3
"""Writes a closed torus of R x C quads as a binary PLY of 2·R·C triangles (default 1000 x 2500:
5,000,000 faces, 2,500,000 vertices), for the whole-path check of large meshes in bench/big_mesh.sh."""
import math
import struct
import sys

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
cols = int(sys.argv[3]) if len(sys.argv) > 3 else 2500
with open(path, "wb") as f:
    f.write(("ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
             "property float z\nelement face %d\nproperty list uchar int vertex_indices\nend_header\n"
             % (rows * cols, 2 * rows * cols)).encode())
    ring = struct.Struct("<3f")
    for i in range(rows):
        a = 2 * math.pi * i / rows
        row = bytearray()
        for j in range(cols):
            b = 2 * math.pi * j / cols
            r = 3 + math.cos(a) + 0.05 * math.sin(7 * b)
            row += ring.pack(r * math.cos(b), r * math.sin(b), math.sin(a))
        f.write(row)
    tri = struct.Struct("<B3i")
    for i in range(rows):
        i1 = (i + 1) % rows
        row = bytearray()
        for j in range(cols):
            j1 = (j + 1) % cols
            p, q, r, s = i * cols + j, i * cols + j1, i1 * cols + j1, i1 * cols + j
            row += tri.pack(3, p, q, r) + tri.pack(3, p, r, s)
        f.write(row)
