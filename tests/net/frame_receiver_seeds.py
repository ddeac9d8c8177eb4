#!/usr/bin/env python3
"""Writes the seeds of frame_receiver_fuzz into fuzz_seeds/frame_receiver/.

Each seed is a mode byte (bit 0: items behind an HTTP head) and reads, each
a length byte and its bytes. Bodies are encrypted with the openssl command
(AES-128-ECB, PKCS#7) under the MD5 digest of the header's first 60 bytes.
Run it from anywhere; it needs python3 and openssl.
"""
import hashlib
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fuzz_seeds", "frame_receiver")


def header(msg_type, seq, body_len):
    h = b"SOOF" + struct.pack(">HHHB", 0, msg_type, 0, 0)
    h += struct.pack(">QIII", 0x1234, 10001, 0, seq)
    h += struct.pack(">QB", 0, 5) + bytes(20) + struct.pack(">I", body_len)
    assert len(h) == 64
    return h


def aes(key, data):
    return subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nosalt", "-K", key.hex()],
                          input=data, stdout=subprocess.PIPE, check=True).stdout


def frame(msg_type, seq, body, encrypted=True):
    if not encrypted:
        return header(msg_type, seq, len(body)) + body
    length = (len(body) // 16 + 1) * 16
    h = header(msg_type, seq, length)
    return h + aes(hashlib.md5(h[:60]).digest(), body)


def cut(stream, size):
    out = b""
    for i in range(0, len(stream), size):
        chunk = stream[i:i + size]
        out += bytes([len(chunk) % 256]) + chunk
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    answer = frame(77, 1, b"\x08\x01\x10\x00")
    push = frame(78, 0, b"\x08\x80\x80\x80\x18\x12\x05hello")
    stream = b"SOOG" + answer + push + b"SOOG"
    http = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(answer)
    seeds = {
        "whole_reads": b"\x00" + cut(stream, 256),
        "seven_byte_reads": b"\x00" + cut(stream, 7),
        "byte_by_byte": b"\x00" + cut(b"SOOG" + answer, 1),
        "http_heads": b"\x01" + cut(http + answer + b"HTTP/1.1 200 OK\r\n\r\nSOOG", 50),
        "plain_body": b"\x00" + cut(frame(77, 2, bytes(range(32)), encrypted=False), 40),
        "junk": b"\x00" + cut(b"JUNK" * 16, 64),
        "short_stray": b"\x00" + cut(b"xyz", 3),
        "oversized": b"\x00" + cut(header(77, 3, 0x100000), 64),
        "empty_body": b"\x00" + cut(header(77, 4, 0), 64),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
