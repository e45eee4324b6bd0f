#!/usr/bin/env python3
"""An AI agent's side of a credential grant, written from the bundle layout alone.

The app's tests use it as a second implementation (Python's `cryptography`
package) so that a grant the app sealed is opened the way an agent would open
it, not by the app's own code.

    ai_grant_agent.py gen
        Prints the agent's new P-256 key: the private scalar in hex, then the
        public point in Base64, uncompressed (65 bytes) and compressed (33).
    ai_grant_agent.py open PRIVATE_HEX LABEL < bundle
        Opens the Base64 grant bundle read from stdin with the agent's private
        key and the 14-character grant key label, checks its layout and MAC,
        and prints the grant payload (JSON) as sealed. Exits non-zero with a
        message on anything an agent would refuse.
"""
import base64
import binascii
import hashlib
import hmac
import json
import sys

from cryptography.hazmat.primitives import padding, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def b64(text):
    return base64.b64decode(text, validate=True)


def generate():
    key = ec.generate_private_key(ec.SECP256R1())
    public = key.public_key()
    uncompressed = public.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    compressed = public.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint)
    print("%064x" % key.private_numbers().private_value)
    print(base64.b64encode(uncompressed).decode())
    print(base64.b64encode(compressed).decode())


def open_bundle(private_hex, label, text):
    if len(label.encode("ascii")) != 14:
        raise ValueError("the grant key label has 14 ASCII characters")
    key = ec.derive_private_key(int(private_hex, 16), ec.SECP256R1())
    bundle = json.loads(b64(text.strip()).decode("utf-8"))
    if list(bundle) != ["v", "alg", "senderPubKey", "ciphertext"]:
        raise ValueError("bundle keys %r" % list(bundle))
    if bundle["v"] != 1 or bundle["alg"] != "ECDH-P256+AES256-CBC-HMAC":
        raise ValueError("bundle version or algorithm %r %r" % (bundle["v"], bundle["alg"]))
    point = b64(bundle["senderPubKey"])
    if len(point) != 65 or point[0] != 4:
        raise ValueError("the sender key is not an uncompressed P-256 point")
    sender = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    shared = key.exchange(ec.ECDH(), sender)  # X coordinate, 32 bytes big-endian
    grant_key = hashlib.sha256(shared + label.encode("ascii")).digest()

    fields = bundle["ciphertext"].split(":")
    if len(fields) != 3:
        raise ValueError("the envelope has %d fields" % len(fields))
    iv, mac, ciphertext = (b64(field) for field in fields)
    if len(iv) != 16 or len(mac) != 32 or not ciphertext or len(ciphertext) % 16:
        raise ValueError("envelope field sizes")
    expected = hmac.new(grant_key, iv + ciphertext, hashlib.sha256).digest()
    if not hmac.compare_digest(expected, mac):
        raise ValueError("the MAC does not match")
    decryptor = Cipher(algorithms.AES(grant_key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(ciphertext) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    plain = unpadder.update(padded) + unpadder.finalize()
    payload = json.loads(plain.decode("utf-8"))
    if not isinstance(payload, dict):
        raise ValueError("the payload is not an object")
    return plain.decode("utf-8")


def main(argv):
    if len(argv) == 2 and argv[1] == "gen":
        generate()
        return 0
    if len(argv) == 4 and argv[1] == "open":
        try:
            sys.stdout.write(open_bundle(argv[2], argv[3], sys.stdin.read()))
        except (ValueError, KeyError, TypeError, binascii.Error) as error:
            sys.stderr.write("refused: %s\n" % error)
            return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
