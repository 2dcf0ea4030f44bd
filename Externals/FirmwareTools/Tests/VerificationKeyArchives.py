#!/usr/bin/env python3
"""Writes the archives and patched files that the configure-time check of the
verification key is tried on, from the files VerificationKeyFixtures and
openssl wrote to <work folder>: the leaked key after a tar's end blocks (the
tar also gzipped), after a zip's end record and in a gzip header's comment;
gzipped with junk after it and cut short before its CRC; a PKCS#12 file of
version 2; a zip of PKCS#12 files that each take 2^30 rounds of key
derivation; a zip of bzip2 members whose CRC is wrong, and one of bzip2 files
whose CRC is;
files of many small encrypted keys: one key a thousand times, hundreds of
keys each of its own salt, keys of a million iterations; keys encrypted with
scrypt of hostile parameters; a PVK file encrypted with the empty password;
the leaked key in PEM with short headers that OpenSSL skips, as a tar member
of a type GNU tar extracts as a regular file, and at the bottom of a tree a
thousand folders deep.

  VerificationKeyArchives.py <work folder>
"""
import bz2
import gzip
import hashlib
import io
import os
import struct
import sys
import tarfile
import zipfile
import zlib


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def tar_of(members):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def zip_of(members, compression=zipfile.ZIP_STORED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return buffer.getvalue()


def gzip_with_comment(comment, data):
    """A gzip member whose header carries a comment (FCOMMENT)."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = compressor.compress(data) + compressor.flush()
    header = b"\x1f\x8b\x08\x10" + b"\0\0\0\0" + b"\0\xff"
    return header + comment + b"\0" + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def bzip2_members_with_wrong_crc(count, size):
    """A zip of `count` bzip2 members of `size` zeros each whose CRC is wrong, written by hand: one
    compressed body serves every member."""
    body = bz2.compress(bytes(size), 9)
    wrong_crc = (zlib.crc32(bytes(size)) ^ 1) & 0xFFFFFFFF
    local, central = io.BytesIO(), io.BytesIO()
    for index in range(count):
        name = b"zeros%04d.bin" % index
        offset = local.tell()
        fields = struct.pack("<HHHHHIIIHH", 46, 0, 12, 0, 0x21, wrong_crc, len(body), size, len(name), 0)
        local.write(b"PK\x03\x04" + fields + name + body)
        central.write(b"PK\x01\x02" + struct.pack("<H", 46) + fields + struct.pack("<HHHII", 0, 0, 0, 0, offset)
                      + name)
    directory = central.getvalue()
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(directory), local.tell(), 0)
    return local.getvalue() + directory + end


def bzip2_files_with_wrong_crc(count, size):
    """A zip (stored) of `count` bzip2 files of `size` zeros each, whose one block's CRC is wrong."""
    body = bytearray(bz2.compress(bytes(size), 9))
    # "BZh9", the block's magic number, then its CRC.
    body[10] ^= 1
    return zip_of([("zeros%04d.bin.bz2" % index, bytes(body)) for index in range(count)])


def der(tag, body):
    size = len(body)
    if size < 0x80:
        return bytes([tag, size]) + body
    count = (size.bit_length() + 7) // 8
    return bytes([tag, 0x80 | count]) + size.to_bytes(count, "big") + body


def small_encrypted_keys(count, iterations=1, distinct=False):
    """A sequence of `count` encrypted PKCS#8 keys of a few bytes each, of `iterations` of key derivation;
    one key `count` times, or each of a salt of its own."""
    scheme = der(6, bytes.fromhex("2a864886f70d010c0103"))
    rounds = der(2, iterations.to_bytes(iterations.bit_length() // 8 + 1, "big"))

    def key(index):
        salt = index.to_bytes(4, "big") if distinct else b"\1\2"
        return der(0x30, der(0x30, scheme + der(0x30, der(4, salt) + rounds)) + der(4, bytes(8)))
    return der(0x30, b"".join(key(index) for index in range(count)))


def scrypt_key(*parameters):
    """An encrypted PKCS#8 key of PBES2 with scrypt of these INTEGER contents after its salt (cost, block
    size, parallelism), and AES-256-CBC; its ciphertext is no key, the check reads no further."""
    scrypt = der(6, bytes.fromhex("2b06010401da47040b")) + der(0x30, der(4, bytes(8)) + b"".join(
        der(2, parameter) for parameter in parameters))
    cipher = der(6, bytes.fromhex("60864801650304012a")) + der(4, bytes(16))
    scheme = der(6, bytes.fromhex("2a864886f70d01050d")) + der(0x30, der(0x30, scrypt) + der(0x30, cipher))
    return der(0x30, der(0x30, scheme) + der(4, bytes(64)))


def with_pem_header(pem, header):
    """A PEM block with header lines after its BEGIN line."""
    begin, _, rest = pem.partition(b"\n")
    return begin + b"\n" + header + rest


def tar_member_of_type(name, data, kind):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.type = kind
        archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def deep_folder(top, depth):
    """A folder `depth` folders below `top`, made a level at a time (os.makedirs recurses)."""
    path = top
    for _ in range(depth):
        path = os.path.join(path, "d")
        os.makedirs(path, exist_ok=True)
    return path


def rc4(key, data):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) & 0xFF
        state[i], state[j] = state[j], state[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + state[i]) & 0xFF
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) & 0xFF])
    return bytes(out)


def pvk_with_empty_password(pvk):
    """An unencrypted PVK file encrypted with the empty password: the key blob past its 8-byte header in
    RC4 under SHA-1 of the salt and the password."""
    magic, _, kind, _, salt_size, size = struct.unpack("<6I", pvk[:24])
    blob = pvk[24 + salt_size:24 + salt_size + size]
    salt = bytes(range(16))
    return (struct.pack("<6I", magic, 0, kind, 1, len(salt), size) + salt + blob[:8]
            + rc4(hashlib.sha1(salt).digest()[:16], blob[8:]))


def main(work):
    def path(relative):
        return os.path.join(work, relative)

    with open(path("archived/signing.pem"), "rb") as handle:
        pem = handle.read()
    notes = b"no key here\n"
    write(path("formats/tartail/Keys/keys.tar"), tar_of([("notes.txt", notes)]) + pem)
    write(path("formats/targztail/Keys/keys.tar.gz"), gzip.compress(tar_of([("notes.txt", notes)]) + pem, mtime=0))
    packed = gzip.compress(pem, mtime=0)
    write(path("formats/gzjunk/Keys/signing.pem.gz"), packed + b"junk after the gzip member\n")
    write(path("formats/gzcut/Keys/signing.pem.gz"), packed[:-8])
    write(path("formats/ziptail/Keys/keys.zip"), zip_of([("notes.txt", notes)]) + b"\n" + pem)
    write(path("formats/gzcomment/Keys/notes.txt.gz"), gzip_with_comment(b"\n" + pem, notes))
    with open(path("formats/pkcs12empty/Keys/signing.pfx"), "rb") as handle:
        pkcs12 = bytearray(handle.read())
    # SEQUENCE with a two-byte length, then INTEGER 3.
    if pkcs12[4:7] != b"\x02\x01\x03":
        sys.exit("signing.pfx: no version 3 where it belongs")
    pkcs12[6] = 2
    write(path("formats/pkcs12v2/Keys/signing.p12"), bytes(pkcs12))
    with open(path("archived/costly.p12"), "rb") as handle:
        costly = handle.read()
    write(path("formats/costlyzip/Data/copies.zip"), zip_of([("costly%02d.p12" % i, costly) for i in range(20)]))
    write(path("formats/bz2crc/Data/members.zip"), bzip2_members_with_wrong_crc(1000, 7 << 20))
    write(path("formats/bz2files/Data/files.zip"), bzip2_files_with_wrong_crc(1000, 7 << 20))
    write(path("formats/manyencrypted/Keys/bundle.der"), small_encrypted_keys(1000))
    write(path("formats/manydistinct/Keys/bundle.der"), small_encrypted_keys(600, distinct=True))
    write(path("formats/millionkeys/Keys/bundle.der"), small_encrypted_keys(40, 1 << 20, distinct=True))
    # scrypt without its parallelism; of a cost of 2^24, twice the bound in rounds; of costs of 2^20000
    # and of millions of bytes, whose rounds are too long to print whole and slow to multiply.
    write(path("formats/scrypthostile/Keys/few.p8"), scrypt_key(b"\x40\x00", b"\x08"))
    write(path("formats/scrypthostile/Keys/large.p8"), scrypt_key(b"\x01\x00\x00\x00", b"\x01", b"\x01"))
    write(path("formats/scrypthostile/Keys/huge.p8"), scrypt_key(b"\x01" + bytes(2500), b"\x08", b"\x01"))
    megabytes = b"\x7f" * (3 << 20)
    write(path("formats/scrypthostile/Keys/megabytes.p8"), scrypt_key(megabytes, megabytes, b"\x01"))
    # Headers of up to ten characters, which OpenSSL takes up to the first blank line (a line of
    # nothing but spaces, control characters and bytes of 128 and over) and then skips.
    for form, header in (("colon", b"K: v\nabc\n\n"), ("nocolon", b"ab\n\n"), ("spaces", b"K: v\nabc\n \t\n"),
                         ("highbytes", b"K\n\xc3\xa9\n")):
        write(path("formats/pemheader%s/Keys/signing.pem" % form), with_pem_header(pem, header))
    with open(path("formats/dername/Keys/signing.bin"), "rb") as handle:
        write(path("formats/tartype/Keys/keys.tar"), tar_member_of_type("signing.der", handle.read(), b"Z"))
    write(os.path.join(deep_folder(path("formats/deep"), 1000), "signing.pem"), pem)
    with open(path("formats/pvk/Keys/signing.pvk"), "rb") as handle:
        write(path("formats/pvkempty/Keys/signing.pvk"), pvk_with_empty_password(handle.read()))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: VerificationKeyArchives.py <work folder>")
    main(sys.argv[1])
