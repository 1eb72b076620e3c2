#!/usr/bin/env python3
"""Prints the expected key derivation results embedded in key_derivation_test.cpp.

The construction on standard SHA-1 (Python's hashlib), written from the format
rules alone: 262,144 rounds of update(password as UTF-16LE, first 127 units,
+ salt) and update(3-byte little-endian round number); every 16,384 rounds the
low byte of h4 of a finished copy goes into the vector; the key is h0..h3 of
the final digest, each least significant byte first.
Run: python3 tests/unit/crypt/derivation_vectors.py
"""
import hashlib

ROUNDS = 0x40000


def derive(password: str, salt: bytes | None):
    units = password.encode("utf-16-le")[: 2 * 127]
    data = units + (salt or b"")
    h = hashlib.sha1()
    iv = bytearray(16)
    for i in range(ROUNDS):
        h.update(data)
        h.update(bytes((i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF)))
        if i % (ROUNDS // 16) == 0:
            iv[i // (ROUNDS // 16)] = h.copy().digest()[19]  # low byte of h4
    d = h.digest()
    key = b"".join(d[4 * k : 4 * k + 4][::-1] for k in range(4))
    return key, bytes(iv)


SALT = bytes(range(1, 9))
CASES = [
    ("a", None),
    ("password", SALT),
    ("abcdefghijklmnopqrstuvwxyz01", SALT),          # 64 bytes hashed
    ("abcdefghijklmnopqrstuvwxyz012345", None),      # 64 bytes hashed
    ("abcdefghijklmnopqrstuvwxyz0123456789ABCD", SALT),  # 88 bytes hashed
    ("".join(chr(0x41 + i % 26) for i in range(200)), SALT),  # 127 units hashed
    ("Gr\u00fc\u00dfe-\u20ac-\U0001D11E", SALT),   # 2- and 3-byte UTF-8, a surrogate pair
]


def c_bytes(b: bytes) -> str:
    return "{" + ", ".join(f"0x{x:02x}" for x in b) + "}"


for password, salt in CASES:
    key, iv = derive(password, salt)
    print(f'    {{"{password.encode("utf-8").hex()}", {str(salt is not None).lower()},')
    print(f"     {c_bytes(key)},")
    print(f"     {c_bytes(iv)}}},")
