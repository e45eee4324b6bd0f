#!/usr/bin/env python3
"""Writes the sealed-text vectors that tests/core/crypto/vault_envelope_v2_test.cpp embeds.

An implementation independent of the app (Python's `cryptography` package) seals
fixed plaintexts in both envelope versions, so the app's readers are checked
against a second writer rather than against themselves.

    python3 tests/data/make_envelope_vectors.py
"""
import base64
import hashlib
import hmac

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

ENC_LABEL = b"orvane-env-v2-enc-k1"
MAC_LABEL = b"orvane-env-v2-mac-k1"
DOMAIN_TAG = b"orvane.envelope2"
assert len(ENC_LABEL) == 20 and len(MAC_LABEL) == 20 and len(DOMAIN_TAG) == 16

KEY = bytes(range(0x20, 0x40))


def b64(data):
    return base64.b64encode(data).decode("ascii")


def subkey(key, label):
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=label).derive(key)


def cbc(key, iv, plaintext):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plaintext) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(padded) + enc.finalize()


def seal_v1(key, iv, plaintext):
    ct = cbc(key, iv, plaintext)
    mac = hmac.new(key, iv + ct, hashlib.sha256).digest()
    return ":".join([b64(iv), b64(mac), b64(ct)])


def seal_v2(key, iv, plaintext, aad=b""):
    ct = cbc(subkey(key, ENC_LABEL), iv, plaintext)
    mac_input = DOMAIN_TAG + len(aad).to_bytes(4, "big") + aad + iv + ct
    mac = hmac.new(subkey(key, MAC_LABEL), mac_input, hashlib.sha256).digest()
    return ":".join(["v2", b64(iv), b64(mac), b64(ct)])


def cxx_bytes(data):
    return "QByteArray::fromHex(\"" + data.hex() + "\")"


CASES = [
    ("empty", b""),
    ("short", b"hello"),
    ("one block", b"0123456789abcdef"),
    ("utf8", "中文 ✓ vault".encode("utf-8")),
    ("key", bytes(range(0xA0, 0xC0))),
]

print("// key = " + KEY.hex())
print("// encryption subkey = " + subkey(KEY, ENC_LABEL).hex())
print("// mac subkey = " + subkey(KEY, MAC_LABEL).hex())
for i, (label, plaintext) in enumerate(CASES):
    iv = bytes([i + 1]) * 16
    print('{"%s", %s, u"%s"_s, u"%s"_s},' % (label, cxx_bytes(plaintext), seal_v1(KEY, iv, plaintext),
                                                seal_v2(KEY, iv, plaintext)))
print("// v2 with associated data \"ctx\" (this system opens with none): " + seal_v2(KEY, b"\x09" * 16, b"hello", b"ctx"))
