#!/usr/bin/env python3
"""The configure-time check of the firmware containers' verification key.

The key must be a 4096-bit RSA key whose private half nobody can compute from
what the project has published: not the key of a private key kept in the
source tree (in any format a toolkit reads by default, found by content, not
by name), no modulus sharing a prime with one of those, with a public key or
certificate in the tree (the greatest common divisor of two moduli factors
both) or with a retired key listed in RetiredModuli.txt, and no modulus that
the cheap standard tests factor. Keys are compared by their numbers, never by
their bytes: BER allows many encodings of one key, and the same modulus under
another exponent is still signed by the same private key; they are read as
leniently as the toolkit reads them (blanks in base64, INTEGERs without their
sign byte, any version number, bytes after a key, Microsoft key blobs and PVK
files, encrypted keys tried with the empty password), in zip, tar and
compressed files both as they are and unpacked. The build tree, every build
tree of this source tree and what git ignores are not read, but for a folder
that holds files git tracks (they are published). Each file is read up to
bounds of size and work, counted in what is done (elements, bytes unpacked,
tries of the empty password and their rounds of key derivation, each once),
never in time, so that every machine gives the same answer: a file read only
in part is named, an encrypted key whose key derivation is beyond any
builder's key is named and not tried, and a file that takes more work than any
key needs refuses the key, as it may hide one.

  VerificationKeyCheck.py [--build-tree <folder>] <key> <source tree> <retired moduli> [<openssl>]

Prints what it skipped, passed over or could not read, one line each; a
refusal goes to the standard error with exit status 1.
"""
import base64
import binascii
import bz2
import copy
import functools
import gzip
import hashlib
import hmac
import io
import itertools
import lzma
import math
import os
import re
import stat
import subprocess
import sys
import tarfile
import zipfile
import zlib

BITS_WANTED = 4096
RSA_OID = bytes.fromhex("2a864886f70d010101")
# Keys a toolkit reads as RSA keys: rsaEncryption and RSASSA-PSS.
RSA_OIDS = (RSA_OID, bytes.fromhex("2a864886f70d01010a"))
# Elliptic-curve, Edwards-curve and DSA keys.
OTHER_KEY_OID_PREFIXES = (bytes.fromhex("2a8648ce3d"), bytes.fromhex("2b65"), bytes.fromhex("2a8648ce38"))
# Password-based encryption schemes of PKCS#5 and PKCS#12.
ENCRYPTION_OID_PREFIXES = (bytes.fromhex("2a864886f70d0105"), bytes.fromhex("2a864886f70d010c01"))
# The content types of PKCS#7, which a PKCS#12 file starts with.
PKCS7_OID_PREFIX = bytes.fromhex("2a864886f70d0107")
KEY_FILE_SUFFIXES = (".der", ".pem", ".key", ".crt", ".cer", ".cert", ".p12", ".pfx", ".pub", ".p8", ".pk8",
                     ".csr", ".p7b", ".ppk")
TRIAL_DIVISION_BOUND = 1 << 18
FERMAT_STEPS = 20000
# The squares modulo 64, which spare most square roots in Fermat's method.
SQUARES_MOD_64 = frozenset(i * i % 64 for i in range(64))
# Keys nest a few levels; far deeper nesting is no key.
MAX_DEPTH = 64
# What is read of a file or of an archive's member: its head, up to this size.
READ_CAP = 8 << 20
# The bounds of one file of the tree, archives with everything in them:
# unpacked bytes, members and archives nested in archives, ...
UNPACKED_CAP = 64 << 20
MEMBER_CAP = 4096
ARCHIVE_DEPTH = 4
# ... and the work on crafted content: BER elements read (a file read whole
# takes far fewer), private exponents tried against the key (each costs a
# modular exponentiation of 4096 bits), and tries of the empty password on
# encrypted keys and PKCS#12 files with the rounds of key derivation each may
# take (a round is about one HMAC). Only what could reveal a key counts: a key
# or file once however often a file holds it, a derivation once however often
# openssl repeats it.
ELEMENT_CAP = 1 << 21
EXPONENT_TRIALS = 8
TRIES_CAP = 512
KDF_ROUNDS_CAP = 1 << 25
# Counts of key derivation that a file gives are taken up to this, far beyond any builder's key: a
# file's integer may be millions of bytes long, slow to multiply and too long to print.
COUNT_CAP = 1 << 64
# A key derivation of more rounds (two a PBKDF2 iteration: about eight million
# iterations, seconds of openssl's work) makes no builder's key: tools make a
# few thousand by default, and counts chosen to guard a password, which may
# turn out empty, stay in the low millions. It is not tried, and is named; the
# cap above takes two, a builder's PKCS#12 file with its certificate.
BUILDER_KDF_ROUNDS = 1 << 24
# How long one run of openssl or git may take before it counts as a runaway:
# their bounded work takes seconds, so it only stops a fault and never decides.
RUNAWAY_SECONDS = 600
# Unpacked at a time, each piece counted before the next is unpacked.
UNPACK_PIECE = 1 << 16


class Malformed(Exception):
    pass


class Refused(Exception):
    pass


class Unread(Exception):
    """Part of an archive is not read: it reaches a bound or cannot be unpacked."""


class WorkBound(Exception):
    """A file takes more work than any key needs: it may hide one."""


class Runaway(Exception):
    """openssl or git ran far past the time its bounded work takes."""


class Work:
    """What reading one file of the tree has cost so far."""

    def __init__(self):
        self.elements = 0
        self.unpacked = 0
        self.members = 0
        self.exponent_trials = 0
        self.tries = 0
        self.kdf_rounds = 0
        # Encrypted keys tried, each with whether the empty password opened it.
        self.tried_keys = {}
        # What read_file found in each content, by its digest: archives repeat files.
        self.contents = {}

    def element(self):
        self.elements += 1
        if self.elements > ELEMENT_CAP:
            raise WorkBound("more than %d BER elements" % ELEMENT_CAP)

    def unpack(self, size):
        self.unpacked += size
        if self.unpacked > UNPACKED_CAP:
            raise Unread("more than %d MiB unpacked" % (UNPACKED_CAP >> 20))

    def member(self):
        self.members += 1
        if self.members > MEMBER_CAP:
            raise Unread("more than %d members" % MEMBER_CAP)

    def empty_password_try(self, rounds):
        """One try of the empty password, or of none, with the rounds of key derivation it may take."""
        self.tries += 1
        if self.tries > TRIES_CAP:
            raise WorkBound("more than %d tries of the empty password on encrypted keys and PKCS#12 files"
                            % TRIES_CAP)
        self.kdf(rounds)

    def kdf(self, rounds):
        self.kdf_rounds += rounds
        if self.kdf_rounds > KDF_ROUNDS_CAP:
            raise WorkBound("more than %d rounds of key derivation for encrypted keys" % KDF_ROUNDS_CAP)

    def exponent_trial(self):
        self.exponent_trials += 1
        if self.exponent_trials > EXPONENT_TRIALS:
            raise WorkBound("more than %d private exponents of keys without their modulus" % EXPONENT_TRIALS)


class Ber:
    """BER elements of one buffer: (tag, content start, content end, end of
    element); lengths may take any valid form, indefinite ones on constructed
    elements only. The ends of indefinite elements are kept, so that each is
    read once however often it is looked at."""

    def __init__(self, data, work=None):
        self.data = data
        self.work = work or Work()
        self.known = {}

    def element(self, pos, limit, depth=0):
        data = self.data
        self.work.element()
        if depth > MAX_DEPTH:
            raise Malformed("elements nested too deeply")
        if pos + 2 > limit:
            raise Malformed("it ends inside an element")
        tag = data[pos]
        if tag & 0x1F == 0x1F:
            raise Malformed("a multi-byte tag")
        length = data[pos + 1]
        if length == 0x80:
            if not tag & 0x20:
                raise Malformed("an indefinite length on a primitive element")
            known = self.known.get(pos)
            if known is None:
                known = self.known[pos] = self.indefinite(pos + 2, limit, depth)
            if known + 2 > limit:
                raise Malformed("it ends inside an element")
            return tag, pos + 2, known, known + 2
        pos += 2
        if length == 0xFF:
            raise Malformed("a reserved length form")
        if length > 0x80:
            count = length - 0x80
            if pos + count > limit:
                raise Malformed("it ends inside an element")
            length = int.from_bytes(data[pos:pos + count], "big")
            pos += count
        if pos + length > limit:
            raise Malformed("an element longer than what holds it")
        return tag, pos, pos + length, pos + length

    def indefinite(self, pos, limit, depth):
        """Where the content of an indefinite element ends; `pos` is where it starts."""
        data = self.data
        while True:
            if pos + 2 > limit:
                raise Malformed("it ends inside an element")
            if data[pos] == 0 and data[pos + 1] == 0:
                return pos
            pos = self.element(pos, limit, depth + 1)[3]

    def children(self, start, end):
        out = []
        while start < end:
            child = self.element(start, end)
            out.append(child)
            start = child[3]
        return out

    def integer(self, child):
        """An INTEGER of a key as toolkits read it: a missing sign byte does not make it negative."""
        tag, start, end, _ = child
        if tag != 2:
            raise Malformed("tag %d where 2 belongs" % tag)
        if start == end:
            raise Malformed("an empty integer")
        return int.from_bytes(self.data[start:end], "big")

    def bytes(self, child):
        return self.data[child[1]:child[2]]


def unsigned(ber, child):
    """An INTEGER read strictly, as the programs read their trust anchor."""
    if child[0] == 2 and child[1] < child[2] and ber.data[child[1]] & 0x80:
        raise Malformed("a negative integer")
    return ber.integer(child)


def expect(child, tag):
    if child[0] != tag:
        raise Malformed("tag %d where %d belongs" % (child[0], tag))


def verification_key(data):
    """The RSA public key of an X.509 SubjectPublicKeyInfo, read strictly."""
    ber = Ber(data)
    outer = ber.element(0, len(data))
    expect(outer, 0x30)
    parts = ber.children(outer[1], outer[2])
    if len(parts) != 2:
        raise Malformed("more content than its structure holds" if len(parts) > 2 else "it ends inside an element")
    algorithm, bits = parts
    expect(algorithm, 0x30)
    fields = ber.children(algorithm[1], algorithm[2])
    if not fields:
        raise Malformed("it ends inside an element")
    expect(fields[0], 6)
    if ber.bytes(fields[0]) != RSA_OID:
        raise Malformed("an algorithm other than RSA")
    if len(fields) > 2 or (len(fields) == 2 and (fields[1][0] != 5 or fields[1][1] != fields[1][2])):
        raise Malformed("RSA parameters other than NULL")
    expect(bits, 3)
    if bits[1] == bits[2] or data[bits[1]] != 0:
        raise Malformed("a public key that is no whole number of bytes")
    sequence = ber.element(bits[1] + 1, bits[2])
    expect(sequence, 0x30)
    numbers = ber.children(sequence[1], sequence[2])
    if len(numbers) != 2:
        raise Malformed("no RSA public key")
    n, e = (unsigned(ber, child) for child in numbers)
    if sequence[3] != bits[2]:
        raise Malformed("data after the public key")
    if outer[3] != len(data):
        raise Malformed("data after the key")
    return n, e


class Findings:
    """What one file holds: RSA keys private and public, and whether it is encrypted."""

    def __init__(self):
        self.private = []  # dicts of the key's numbers
        self.public = []  # moduli
        self.encrypted = False
        # The most rounds of a key derivation not tried, being beyond any builder's key; 0 when none.
        self.beyond = 0
        self.other_algorithm = False
        self.malformed = None  # why the file, DER by its first byte, is not
        self.needs_openssl = False  # a PKCS#12 file, when there is no openssl to read it
        # (an encrypted key, its form for openssl, rounds of key derivation or None)
        self.encrypted_keys = []
        self.encrypted_data_rounds = []  # of each encryption of a PKCS#12 file's encrypted data


def private_numbers(ber, fields):
    values = [ber.integer(child) for child in fields[:9]]
    key = {"n": values[1], "e": values[2], "exponents": [values[3], values[6], values[7]],
           "primes": [values[4], values[5]]}
    if len(fields) > 9 and fields[9][0] == 0x30:
        for info in ber.children(fields[9][1], fields[9][2]):
            numbers = ber.children(info[1], info[2])
            if len(numbers) >= 2:
                key["primes"].append(ber.integer(numbers[0]))
                key["exponents"].append(ber.integer(numbers[1]))
    return key


def walk(ber, node, found, top, depth=0):
    """Looks for RSA keys in a BER element and everything nested in it."""
    try:
        if depth > MAX_DEPTH:
            raise Malformed("elements nested too deeply")
        walk_element(ber, node, found, top, depth)
    except Malformed:
        pass


def walk_element(ber, node, found, top, depth):
    data = ber.data
    tag, start, end, _ = node
    if tag in (0x04, 0x03):
        # An octet or bit string may hold DER of its own (PKCS#8, a
        # certificate's key, a PKCS#12 bag); bytes after its first element
        # do not keep the toolkit from reading it.
        inner = start + (1 if tag == 0x03 else 0)
        if inner < end and data[inner] in (0x30, 0x31):
            try:
                walk(ber, ber.element(inner, end), found, False, depth + 1)
            except Malformed:
                pass
        return
    if tag == 0x24:
        # An octet string in pieces (BER): joined, they hold what one would.
        joined = octet_pieces(ber, node, depth)
        if joined[:1] in (b"\x30", b"\x31"):
            inner = Ber(joined, ber.work)
            walk(inner, inner.element(0, len(joined)), found, False, depth + 1)
        return
    if not tag & 0x20:
        return
    fields = ber.children(start, end)
    tags = [child[0] for child in fields]
    # The toolkit reads any version but 1 as a key of two primes.
    if tag == 0x30 and len(fields) >= 9 and tags[:9] == [2] * 9:
        found.private.append(private_numbers(ber, fields))
        return
    if tag == 0x30 and top and tags == [2, 2]:
        found.public.append(ber.integer(fields[0]))
        return
    if tag == 0x30 and len(fields) == 2 and tags == [0x30, 0x04]:
        algorithm = ber.children(fields[0][1], fields[0][2])
        if algorithm and algorithm[0][0] == 6 and ber.bytes(algorithm[0]).startswith(ENCRYPTION_OID_PREFIXES):
            found.encrypted_keys.append((der_sequence(data[start:end]), "DER", kdf_rounds(ber, algorithm)))
            return
    if tag == 0x30 and fields and tags[0] == 6 and ber.bytes(fields[0]).startswith(ENCRYPTION_OID_PREFIXES):
        # The encryption of a PKCS#12 file's encrypted data.
        found.encrypted_data_rounds.append(kdf_rounds(ber, fields))
        return
    if tag == 0x30 and len(fields) >= 2 and tags[0] == 0x30 and tags[1] == 0x03:
        algorithm = ber.children(fields[0][1], fields[0][2])
        if algorithm and algorithm[0][0] == 6 and len(algorithm) <= 2:
            if ber.bytes(algorithm[0]) in RSA_OIDS:
                bits = fields[1]
                key = ber.element(bits[1] + 1, bits[2])
                numbers = ber.children(key[1], key[2])
                if key[0] == 0x30 and len(numbers) == 2:
                    found.public.append(ber.integer(numbers[0]))
                return
            found.other_algorithm = True
            return
    for child in fields:
        if child[0] == 6 and ber.bytes(child).startswith(OTHER_KEY_OID_PREFIXES):
            found.other_algorithm = True
        walk(ber, child, found, False, depth + 1)


# 1.2.840.113549.1.5.13, 1.2.840.113549.1.5.12 and 1.3.6.1.4.1.11591.4.11 (RFC 7914); a misencoded
# identifier matches nothing, and its keys would pass as encrypted with a scheme the check does not know.
PBES2_OID = bytes.fromhex("2a864886f70d01050d")
PBKDF2_OID = bytes.fromhex("2a864886f70d01050c")
SCRYPT_OID = bytes.fromhex("2b06010401da47040b")


def kdf_rounds(ber, algorithm):
    """The rounds of key derivation (about one HMAC each) of a password-based encryption, by the
    fields of its algorithm identifier; None when the check does not know the scheme."""
    try:
        oid = ber.bytes(algorithm[0])
        parameters = ber.children(algorithm[1][1], algorithm[1][2]) if len(algorithm) > 1 else []
        if oid == PBES2_OID:
            derivation = ber.children(parameters[0][1], parameters[0][2])
            oid = ber.bytes(derivation[0])
            parameters = ber.children(derivation[1][1], derivation[1][2])
            if oid == SCRYPT_OID:
                # A salt, then cost, block size and parallelism, each required.
                if len(parameters) < 4:
                    return None
                cost, block, parallel = (count(ber, child) for child in parameters[1:4])
                return min(2 * cost * block * parallel, COUNT_CAP)
            if oid != PBKDF2_OID:
                return None
        # PBKDF2, PKCS#5 v1.5 and PKCS#12 schemes: a salt, then the iteration count; a key of
        # up to two hash blocks, or key and IV derived apart.
        return min(2 * count(ber, parameters[1]), COUNT_CAP)
    except (Malformed, IndexError):
        return None


def count(ber, child):
    """A count of key derivation (iterations, a cost) as a file gives it, taken up to COUNT_CAP."""
    return min(ber.integer(child), COUNT_CAP)


def rounds_text(rounds):
    return "%d" % rounds if rounds < COUNT_CAP else "2^64 or more"


def der_sequence(content):
    length = len(content)
    if length < 0x80:
        header = bytes([0x30, length])
    else:
        size = (length.bit_length() + 7) // 8
        header = bytes([0x30, 0x80 | size]) + length.to_bytes(size, "big")
    return header + content


def octet_pieces(ber, node, depth):
    if depth > MAX_DEPTH:
        raise Malformed("elements nested too deeply")
    if node[0] == 0x04:
        return ber.bytes(node)
    if node[0] != 0x24:
        raise Malformed("tag %d inside an octet string" % node[0])
    return b"".join(octet_pieces(ber, child, depth + 1) for child in ber.children(node[1], node[2]))


def read_der(data, found, work):
    ber = Ber(data, work)
    walk(ber, ber.element(0, len(data)), found, True)


def is_pkcs12(data, work):
    try:
        ber = Ber(data, work)
        node = ber.element(0, len(data))
        fields = ber.children(node[1], node[2])
        # The toolkit reads a PKCS#12 file whatever its version.
        if len(fields) < 2 or fields[0][0] != 2 or fields[1][0] != 0x30:
            return False
        content = ber.children(fields[1][1], fields[1][2])
        return bool(content) and content[0][0] == 6 and ber.bytes(content[0]).startswith(PKCS7_OID_PREFIX)
    except Malformed:
        return False


def base64_body(text):
    """Base64 read as toolkits read it: blanks anywhere, missing padding tolerated; None when it is none."""
    text = text.translate(None, b" \t\r\n\v\f")
    try:
        return base64.b64decode(text + b"=" * (-len(text) % 4))
    except (binascii.Error, ValueError):
        return None


def ssh_fields(blob):
    out = []
    pos = 0
    while pos + 4 <= len(blob):
        size = int.from_bytes(blob[pos:pos + 4], "big")
        if pos + 4 + size > len(blob):
            break
        out.append(blob[pos + 4:pos + 4 + size])
        pos += 4 + size
    return out, pos


def ssh_public(blob, found):
    fields, _ = ssh_fields(blob)
    if len(fields) >= 3 and fields[0] == b"ssh-rsa":
        found.public.append(int.from_bytes(fields[2], "big"))
    elif fields:
        found.other_algorithm = True


def read_openssh(blob, found):
    magic = b"openssh-key-v1\0"
    if not blob.startswith(magic):
        return
    blob = blob[len(magic):]
    # Cipher, key derivation and its options, then the count of keys.
    fields, _ = ssh_fields(blob)
    if len(fields) < 3:
        return
    cipher = fields[0]
    rest = blob[sum(4 + len(field) for field in fields[:3]):]
    count = int.from_bytes(rest[:4], "big")
    keys, _ = ssh_fields(rest[4:])
    for public in keys[:count]:
        ssh_public(public, found)
    if cipher != b"none":
        found.encrypted = True
        return
    if len(keys) <= count:
        return
    secret = keys[count]
    parts, _ = ssh_fields(secret[8:])
    if len(parts) >= 7 and parts[0] == b"ssh-rsa":
        n, e, d, _, p, q = (int.from_bytes(part, "big") for part in parts[1:7])
        found.private.append({"n": n, "e": e, "exponents": [d], "primes": [p, q]})


PUTTY_HEADER = b"PuTTY-User-Key-File-"
# PEM and SSH2 blocks: each marker, so that a block is the text between a
# BEGIN and the END of the same label right after it.
PEM_MARKER = re.compile(rb"-----(BEGIN|END) ([A-Z0-9 #]+)-----")
SSH2_MARKER = re.compile(rb"---- (BEGIN|END) SSH2 PUBLIC KEY ----")
SSH_PUBLIC = re.compile(rb"(?:^|\s)ssh-rsa\s+([A-Za-z0-9+/]+=*)")


def blocks(marker, data):
    """(label, body) of each block of text between a BEGIN marker and its END."""
    previous = None
    for match in marker.finditer(data):
        if previous and previous.group(1) == b"BEGIN" and match.group(1) == b"END" and (
                previous.groups()[1:] == match.groups()[1:]):
            yield previous.groups()[-1], data[previous.end():match.start()]
        previous = match


def read_putty(lines, found):
    """A PuTTY key file's lines after its first: its header lines, the public and private parts as counted
    base64 lines."""
    fields, blobs = {}, {}
    index = 0
    while index < len(lines):
        name, _, value = lines[index].partition(b":")
        name, value = name.strip(), value.strip()
        index += 1
        fields[name] = value
        if name in (b"Public-Lines", b"Private-Lines") and value.isdigit():
            count = int(value)
            blobs[name] = b"".join(lines[index:index + count])
            index += count
    public = base64_body(blobs.get(b"Public-Lines", b""))
    secret = base64_body(blobs.get(b"Private-Lines", b""))
    if public is None or secret is None:
        return
    ssh_public(public, found)
    if fields.get(b"Encryption", b"none") != b"none":
        found.encrypted = True
        return
    keys, _ = ssh_fields(public)
    parts, _ = ssh_fields(secret)
    if len(keys) >= 3 and keys[0] == b"ssh-rsa" and len(parts) >= 3:
        d, p, q = (int.from_bytes(part, "big") for part in parts[:3])
        found.private.append({"n": int.from_bytes(keys[2], "big"), "e": int.from_bytes(keys[1], "big"),
                              "exponents": [d], "primes": [p, q]})


# What OpenSSL strips from the end of a line of PEM (chars up to the blank, signed): a line of nothing else
# is blank.
PEM_BLANKS = bytes(range(0x21)) + bytes(range(0x80, 0x100))


def pem_bodies(block):
    """The base64 text of a PEM block (the text between its markers) as toolkits take it, one or two
    readings: OpenSSL takes every line up to the first blank line as header, whatever the lines hold
    (and skips a header of up to ten characters); others take the lines with a colon as header."""
    lines = block.split(b"\n")
    bodies = [b"".join(line for line in lines if b":" not in line)]
    # The first line is what follows the BEGIN marker on its line.
    blank = next((index for index, line in enumerate(lines[1:], 1) if not line.strip(PEM_BLANKS)), None)
    if blank is not None:
        after = b"".join(lines[blank + 1:])
        if after != bodies[0]:
            bodies.append(after)
    return bodies


def read_text(data, found, work):
    if PUTTY_HEADER in data:
        lines = data.splitlines()
        starts = [i for i, line in enumerate(lines) if line.startswith(PUTTY_HEADER)] + [len(lines)]
        for start, end in zip(starts, starts[1:]):
            read_putty(lines[start + 1:end], found)
    for label, body in blocks(PEM_MARKER, data):
        if re.search(rb"Proc-Type:\s*4\s*,\s*ENCRYPTED", body):
            # PEM's own encryption derives its key in one round of MD5.
            block = b"-----BEGIN %s-----%s-----END %s-----\n" % (label, body, label)
            found.encrypted_keys.append((block, "PEM", 1))
            continue
        known = len(found.encrypted_keys)
        for der in filter(None, map(base64_body, pem_bodies(body))):
            if label == b"OPENSSH PRIVATE KEY":
                read_openssh(der, found)
                continue
            try:
                read_der(der, found, work)
            except Malformed:
                pass
        if label == b"ENCRYPTED PRIVATE KEY" and len(found.encrypted_keys) == known:
            found.encrypted = True
    for _, body in blocks(SSH2_MARKER, data):
        # RFC 4716 headers: "Tag: value", continued by a trailing backslash.
        lines, continued = [], False
        for line in body.splitlines():
            line = line.strip()
            header = continued or b":" in line
            continued = header and line.endswith(b"\\")
            if not header:
                lines.append(line)
        blob = base64_body(b"".join(lines))
        if blob is not None:
            ssh_public(blob, found)
    for match in SSH_PUBLIC.finditer(data):
        blob = base64_body(match.group(1))
        if blob is not None:
            ssh_public(blob, found)


def run_openssl(openssl, command, arguments, data):
    """openssl's result of a command on these arguments with `data` as its input, with its legacy
    provider (the schemes of older keys) when that can be loaded; None when openssl cannot be run."""
    legacy = ["-legacy"] if command == "pkcs12" else ["-provider", "legacy", "-provider", "default"]
    for providers in (legacy, []):
        try:
            result = subprocess.run([openssl, command] + providers + arguments, input=data, capture_output=True,
                                    timeout=RUNAWAY_SECONDS)
        except OSError:
            return None
        except subprocess.TimeoutExpired:
            raise Runaway("openssl %s ran over %d s" % (command, RUNAWAY_SECONDS))
        if not providers or b"unable to load provider" not in result.stderr:
            return result


# What openssl reports of each shrouded key bag of a PKCS#12 file: its iteration count or scrypt's costs.
SHROUDED_BAG = re.compile(rb"^Shrouded Keybag: (.*)$", re.MULTILINE)
ITERATIONS = re.compile(rb"Iteration (\d+)")
SCRYPT_COSTS = re.compile(rb"Cost\(N\): (\d+), Block size\(r\): (\d+), Parallelism\(p\): (\d+)")


def shrouded_bag_rounds(report):
    """The rounds of key derivation of each key bag openssl listed; None when one cannot be told."""
    out = []
    for line in SHROUDED_BAG.findall(report):
        iterations, scrypt = ITERATIONS.search(line), SCRYPT_COSTS.search(line)
        if iterations:
            out.append(2 * int(iterations.group(1)))
        elif scrypt:
            out.append(2 * math.prod(int(number) for number in scrypt.groups()))
        else:
            return None
    return out


def pkcs12_mac_rounds(data):
    """The iteration count of a PKCS#12 file's MAC, 0 when it has none."""
    try:
        ber = Ber(data)
        node = ber.element(0, len(data))
        fields = ber.children(node[1], node[2])
        if len(fields) < 3 or fields[2][0] != 0x30:
            return 0
        mac = ber.children(fields[2][1], fields[2][2])
        return count(ber, mac[2]) if len(mac) > 2 else 1
    except Malformed:
        return 0


# The digests of a PKCS#12 MAC, by their OIDs.
MAC_DIGESTS = {bytes.fromhex("2b0e03021a"): "sha1", bytes.fromhex("608648016503040204"): "sha224",
               bytes.fromhex("608648016503040201"): "sha256", bytes.fromhex("608648016503040202"): "sha384",
               bytes.fromhex("608648016503040203"): "sha512", bytes.fromhex("608648016503040205"): "sha512_224",
               bytes.fromhex("608648016503040206"): "sha512_256"}
PKCS7_DATA_OID = bytes.fromhex("2a864886f70d010701")
# No password and the empty one differ to the MAC and to PKCS#12's own encryption schemes only: PBES2
# derives the same key from both. Their OIDs, and their names in openssl's listing of a file.
PKCS12_PBE_OID_PREFIX = bytes.fromhex("2a864886f70d010c01")
PKCS12_PBE_NAME = b"pbeWithSHA1And"


def pkcs12_mac_opens_without_password(data):
    """Whether a PKCS#12 file's MAC opens with no password (PKCS#12's key derivation of an empty
    password, rather than of the BMPString of the empty one): openssl then reads the file with no
    password. None when the check cannot tell."""
    try:
        ber = Ber(data)
        node = ber.element(0, len(data))
        fields = ber.children(node[1], node[2])
        content = ber.children(fields[1][1], fields[1][2])
        if ber.bytes(content[0]) != PKCS7_DATA_OID or content[1][0] != 0xA0:
            return None
        signed = octet_pieces(ber, ber.element(content[1][1], content[1][2]), 0)
        mac = ber.children(fields[2][1], fields[2][2])
        digest_info = ber.children(mac[0][1], mac[0][2])
        name = MAC_DIGESTS.get(ber.bytes(ber.children(digest_info[0][1], digest_info[0][2])[0]))
        salt, expected = ber.bytes(mac[1]), ber.bytes(digest_info[1])
        iterations = ber.integer(mac[2]) if len(mac) > 2 else 1
    except (Malformed, IndexError):
        return None
    if name is None or iterations < 1:
        return None
    # The salt repeated to whole blocks, after a block of the purpose (3, a MAC), then the digest
    # iterated; its first output is the key. The digest's own constructor costs less than hashlib.new's
    # look-up, and this loop runs up to millions of times.
    new = getattr(hashlib, name, None) or functools.partial(hashlib.new, name)
    block = new().block_size
    key = new(bytes([3]) * block + (salt * block)[:-(-len(salt) // block) * block]).digest()
    for _ in range(iterations - 1):
        key = new(key).digest()
    return hmac.compare_digest(hmac.new(key, signed, name).digest(), expected)


def beyond_a_builder(found, rounds):
    """True, and noted, when a key derivation among `rounds` is beyond any builder's key."""
    largest = max(rounds, default=0)
    if largest <= BUILDER_KDF_ROUNDS:
        return False
    found.beyond = max(found.beyond, largest)
    return True


def read_pkcs12(data, openssl, found, work):
    """A PKCS#12 file through the toolkit, with the empty password and, when its MAC can tell openssl
    so, with none; False when there is no openssl. Each try is counted before it with the key
    derivation it may take: that of the MAC for no password, of each encrypted data, then of the
    shrouded key bags, which a first run lists when encrypted data may hide some."""
    if not openssl:
        return False
    visible = found.encrypted_data_rounds
    bags = [rounds for _, _, rounds in found.encrypted_keys]
    if None in visible or None in bags:
        # The key derivation of an encryption the check does not know.
        found.encrypted = True
        return True
    # The empty password; then no password, which openssl takes when the MAC opens with it. It reads more
    # only where one of PKCS#12's own schemes encrypts, in the file or in what the empty password opened:
    # the check computes the MAC itself rather than run openssl.
    tries = [(["-nomacver"], 0)]
    mac = pkcs12_mac_rounds(data)
    if mac and (visible or bags):
        tries.append(([], mac))
    listings = b""
    for options, mac_rounds in tries:
        if mac_rounds and not (PKCS12_PBE_OID_PREFIX in data or PKCS12_PBE_NAME in listings):
            continue
        if beyond_a_builder(found, visible + bags + [mac_rounds]):
            continue
        if mac_rounds:
            work.kdf(mac_rounds)
            if pkcs12_mac_opens_without_password(data) is False:
                continue
        work.empty_password_try(sum(visible))
        listed = bags
        if visible:
            listing = run_openssl(openssl, "pkcs12", ["-info", "-noout", "-passin", "pass:"] + options, data)
            if listing is None:
                return False
            listings += listing.stderr + listing.stdout
            if listing.returncode != 0:
                continue
            listed = shrouded_bag_rounds(listing.stderr + listing.stdout)
            if listed is None or beyond_a_builder(found, listed):
                continue
        work.kdf(sum(listed))
        result = run_openssl(openssl, "pkcs12", ["-nodes", "-passin", "pass:"] + options, data)
        if result is None:
            return False
        if result.returncode == 0:
            found.encrypted = False
            read_text(result.stdout, found, work)
            return True
    found.encrypted = True
    return True


STOREUTL_KEY = re.compile(rb"^\d+: Pkey$", re.MULTILINE)


def pem_block(label, der):
    text = base64.b64encode(der)
    lines = b"".join(text[start:start + 64] + b"\n" for start in range(0, len(text), 64))
    return b"-----BEGIN %s-----\n%s-----END %s-----\n" % (label, lines, label)


def read_encrypted_keys(openssl, found, work):
    """Tries each encrypted key (PKCS#8, PEM's own encryption, PVK) with the empty password, as the toolkit
    does, every key of PEM or DER in one run of openssl; a key is tried once however often the file
    holds it. One it cannot read so, or one whose key derivation the check does not know, stays
    encrypted; one whose key derivation is beyond any builder's key is not tried."""
    keys, found.encrypted_keys = found.encrypted_keys, []
    batch = {}
    for key, inform, rounds in keys:
        if not openssl or rounds is None:
            found.encrypted = True
            continue
        if beyond_a_builder(found, [rounds]):
            continue
        opened = work.tried_keys.get(key)
        if opened is not None or key in batch:
            # What the empty password opened was read where the key was tried.
            found.encrypted = found.encrypted or opened is False
            continue
        work.empty_password_try(rounds)
        if inform == "PVK":
            result = run_openssl(openssl, "pkey", ["-inform", "PVK", "-passin", "pass:"], key)
            work.tried_keys[key] = result is not None and result.returncode == 0
            if work.tried_keys[key]:
                read_text(result.stdout, found, work)
            else:
                found.encrypted = True
        else:
            batch[key] = key if inform == "PEM" else pem_block(b"ENCRYPTED PRIVATE KEY", key)
    if not batch:
        return
    # It goes on past the keys it cannot read, and lists each it read.
    result = run_openssl(openssl, "storeutl", ["-passin", "pass:", "/dev/stdin"], b"".join(batch.values()))
    opened = result is not None and len(STOREUTL_KEY.findall(result.stdout)) == len(batch)
    for key in batch:
        work.tried_keys[key] = opened
    if result is not None:
        read_text(result.stdout, found, work)
    found.encrypted = found.encrypted or not opened


PVK_MAGIC = bytes.fromhex("1ef1b5b0")


def read_key_blob(blob, found):
    """A Microsoft RSA key blob, private or public: a header, then the numbers little-endian."""
    if len(blob) < 20 or blob[1] != 2 or (blob[0], blob[8:12]) not in ((7, b"RSA2"), (6, b"RSA1")):
        return
    bits = int.from_bytes(blob[12:16], "little")
    e = int.from_bytes(blob[16:20], "little")
    whole, half = (bits + 7) // 8, (bits + 15) // 16
    # The modulus; of a private key also its primes, their exponents and inverse, and its exponent.
    sizes = [whole] if blob[0] == 6 else [whole, half, half, half, half, half, whole]
    if 20 + sum(sizes) > len(blob):
        return
    numbers, pos = [], 20
    for size in sizes:
        numbers.append(int.from_bytes(blob[pos:pos + size], "little"))
        pos += size
    if blob[0] == 6:
        found.public.append(numbers[0])
        return
    n, p, q, dp, dq, _, d = numbers
    found.private.append({"n": n, "e": e, "exponents": [d, dp, dq], "primes": [p, q]})


def read_pvk(data, found):
    """A PVK file: its header (encrypted or not, the salt's size and the blob's), then the key blob."""
    if len(data) < 24:
        return
    encrypted, salt, size = (int.from_bytes(data[pos:pos + 4], "little") for pos in (12, 16, 20))
    if encrypted:
        # Its key is SHA-1 of the salt and the password.
        found.encrypted_keys.append((data, "PVK", 1))
        return
    read_key_blob(data[24 + salt:24 + salt + size], found)


def read_file(data, openssl, work):
    """What the content holds; the same content is read once in a file of the tree."""
    digest = hashlib.sha256(data).digest()
    if digest not in work.contents:
        work.contents[digest] = read_content(data, openssl, work)
    return work.contents[digest]


def read_content(data, openssl, work):
    found = Findings()
    if data.startswith(PVK_MAGIC):
        read_pvk(data, found)
    elif data[:2] in (b"\x06\x02", b"\x07\x02"):
        read_key_blob(data, found)
    if any(mark in data for mark in (b"-----BEGIN ", b"ssh-rsa", b"---- BEGIN SSH2", PUTTY_HEADER)):
        read_text(data, found, work)
    if data[:1] == b"\x30":
        try:
            read_der(data, found, work)
        except Malformed as error:
            found.malformed = str(error)
        if is_pkcs12(data, work):
            # Its shrouded key bags are read with the file.
            if not read_pkcs12(data, openssl, found, work):
                found.needs_openssl = True
            return found
    read_encrypted_keys(openssl, found, work)
    return found


class Counted(io.RawIOBase):
    """A stream whose bytes count against the unpacked bytes of a file as they are unpacked, a piece at
    a time: an unpacker drops what it unpacked in a read that ends on a CRC that does not hold."""

    def __init__(self, stream, work):
        self.stream = stream
        self.work = work

    def readable(self):
        return True

    def readinto(self, buffer):
        # One piece each: a read that gathers many would drop them all on an error after the first.
        data = self.stream.read1(min(len(buffer), UNPACK_PIECE))
        self.work.unpack(len(data))
        buffer[:len(data)] = data
        return len(data)


def counted(stream, work):
    """The stream counted, read in whole."""
    return io.BufferedReader(Counted(stream, work), UNPACK_PIECE)


class Joined(io.RawIOBase):
    """Bytes already read, then the rest of their stream."""

    def __init__(self, head, stream):
        self.head = io.BytesIO(head)
        self.stream = stream

    def readable(self):
        return True

    def readinto(self, buffer):
        data = self.head.read(len(buffer)) or self.stream.read(len(buffer))
        buffer[:len(data)] = data
        return len(data)


def read_cap(stream):
    """The head of a stream; True with it when there is more."""
    data = stream.read(READ_CAP)
    return data, bool(stream.read(1))


class ZipMember:
    """A zip member's bytes unpacked here rather than by zipfile, which unpacks a whole piece of input at
    once and drops what it unpacked when the CRC does not hold: each piece is counted as unpacked before
    the next, whether the CRC holds or not (it is not checked)."""

    def __init__(self, archive, info, work):
        packed = copy.copy(info)
        packed.compress_type = zipfile.ZIP_STORED
        packed.file_size = info.compress_size
        del packed.CRC
        self.packed = archive.open(packed)
        self.method = info.compress_type
        self.work = work
        if self.method == zipfile.ZIP_DEFLATED:
            self.unpacker = zlib.decompressobj(-15)
        elif self.method == zipfile.ZIP_BZIP2:
            self.unpacker = bz2.BZ2Decompressor()
        elif self.method == zipfile.ZIP_LZMA:
            # A version, the size of the properties, then LZMA's properties: a byte of lc, lp and pb,
            # the dictionary's size.
            header = self.packed.read(4)
            properties = self.packed.read(int.from_bytes(header[2:4], "little"))
            if len(properties) < 5:
                raise EOFError("LZMA properties cut short")
            bits = properties[0]
            self.unpacker = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[{
                "id": lzma.FILTER_LZMA1, "dict_size": int.from_bytes(properties[1:5], "little"),
                "lc": bits % 9, "lp": bits // 9 % 5, "pb": bits // 45}])
        elif self.method != zipfile.ZIP_STORED:
            raise NotImplementedError("compression method %d" % self.method)

    def piece(self):
        """The next piece unpacked, empty at the end."""
        data = b""
        while not data:
            if self.method == zipfile.ZIP_STORED:
                data = self.packed.read(UNPACK_PIECE)
                if not data:
                    return b""
            elif self.method == zipfile.ZIP_DEFLATED:
                # A byte of deflate unpacks to at most 1032.
                more = b"" if self.unpacker.eof else self.packed.read(UNPACK_PIECE // 1032)
                if not more:
                    data = self.unpacker.flush()
                    self.work.unpack(len(data))
                    return data
                data = self.unpacker.decompress(more)
            else:
                if self.unpacker.eof:
                    return b""
                more = b""
                if self.unpacker.needs_input:
                    more = self.packed.read(UNPACK_PIECE)
                    if not more:
                        return b""
                data = self.unpacker.decompress(more, UNPACK_PIECE)
        self.work.unpack(len(data))
        return data

    def head(self):
        """What read_cap gives."""
        pieces, size = [], 0
        while size <= READ_CAP:
            data = self.piece()
            if not data:
                break
            pieces.append(data)
            size += len(data)
        data = b"".join(pieces)
        return data[:READ_CAP], len(data) > READ_CAP


def is_tar(head):
    return len(head) >= 512 and head[257:262] == b"ustar"


DECOMPRESSORS = ((b"\x1f\x8b", lambda stream: gzip.GzipFile(fileobj=stream, mode="rb")),
                 (b"BZh", bz2.BZ2File), (b"\xfd7zXZ\x00", lzma.LZMAFile))


class Unit:
    """A file of the tree or one in an archive there: its name in messages and what was read of it."""

    def __init__(self, shown, name, data, whole):
        self.shown = shown
        self.name = name
        self.data = data
        self.whole = whole


def units(unit, opener, work, note, depth=0):
    """The unit itself, or the files an archive holds (each in turn an archive or not); `opener` gives
    the whole unit as a seekable binary stream, `note` takes what is not read."""
    head = unit.data
    if head[:4] == b"PK\x03\x04":
        kind = "zip"
    elif is_tar(head):
        kind = "tar"
    else:
        kind = next((name for magic, name in DECOMPRESSORS if head.startswith(magic)), None)
    if kind is None:
        yield unit
        return
    if depth >= ARCHIVE_DEPTH:
        note(unit.shown, "an archive nested %d deep, not read" % (depth + 1))
        yield unit
        return
    # The toolkit reads a key in an archive's own bytes too: after its end, in a header's comment.
    own = [unit]
    try:
        with opener() as stream:
            if kind == "zip":
                yield from zip_members(unit, stream, work, note, depth)
            elif kind == "tar":
                yield from tar_members(unit, counted(stream, work), work, note, depth)
            else:
                unpacked = counted(kind(stream), work)
                read, broken = read_unpacked(unpacked)
                if broken is not None:
                    note(unit.shown, "cannot be unpacked past a point (%s), read up to it"
                         % (broken or type(broken).__name__))
                data = read[:READ_CAP]
                inner = Unit(unit.shown, unit.name, data, len(read) <= READ_CAP)
                if is_tar(data):
                    # A tar unpacked is read as it is too, as one on its own would be.
                    own.insert(0, inner)
                    yield from tar_members(unit, Joined(read, unpacked), work, note, depth)
                else:
                    yield from units(inner, lambda data=data: io.BytesIO(data), work, note, depth + 1)
    except Unread as reason:
        note(unit.shown, "not read beyond %s" % reason)
    except (OSError, EOFError, ValueError, NotImplementedError, zipfile.BadZipFile, tarfile.TarError,
            zlib.error, lzma.LZMAError) as error:
        note(unit.shown, "an archive that cannot be unpacked (%s), not read beyond that"
             % (error or type(error).__name__))
    yield from own


def read_unpacked(stream):
    """The head of an unpacked stream (more than READ_CAP bytes when there is more), and the error that
    ended it early or None: what came before junk after the end or a cut is read, as an unpacker
    gives it out."""
    pieces, size = [], 0
    try:
        while size <= READ_CAP:
            piece = stream.read1(UNPACK_PIECE)
            if not piece:
                break
            pieces.append(piece)
            size += len(piece)
    except (OSError, EOFError, zlib.error, lzma.LZMAError) as error:
        return b"".join(pieces), error
    return b"".join(pieces), None


def member_unit(unit, name, data, more):
    return Unit("%s in %s" % (name, unit.shown), name, data, not more)


def zip_members(unit, stream, work, note, depth):
    with zipfile.ZipFile(stream) as archive:
        for info in archive.infolist():
            work.member()
            if info.is_dir():
                continue
            shown = "%s in %s" % (info.filename, unit.shown)
            if info.flag_bits & 1:
                note(shown, "encrypted, not checked")
                continue
            try:
                data, more = ZipMember(archive, info, work).head()
            except (OSError, EOFError, NotImplementedError, zipfile.BadZipFile, zlib.error, lzma.LZMAError) as error:
                note(shown, "cannot be unpacked (%s), not checked" % (error or type(error).__name__))
                continue
            inner = member_unit(unit, info.filename, data, more)
            yield from units(inner, lambda data=data: io.BytesIO(data), work, note, depth + 1)


def tar_members(unit, stream, work, note, depth):
    with tarfile.open(fileobj=stream, mode="r|") as archive:
        for info in archive:
            work.member()
            # GNU tar extracts a member of a type it does not know as a regular file, and tarfile reads it so.
            if not info.isreg() and info.type in tarfile.SUPPORTED_TYPES:
                continue
            data, more = read_cap(archive.extractfile(info))
            # The stream counts what is unpacked.
            inner = member_unit(unit, info.name, data, more)
            yield from units(inner, lambda data=data: io.BytesIO(data), work, note, depth + 1)


def run_git(source_dir, arguments):
    """git's output in the tree, and None; or None and why git gave none."""
    try:
        result = subprocess.run(["git", "-C", source_dir] + arguments, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=RUNAWAY_SECONDS)
    except OSError as error:
        return None, error.strerror
    except subprocess.TimeoutExpired:
        raise Runaway("git %s ran over %d s" % (arguments[0], RUNAWAY_SECONDS))
    if result.returncode != 0:
        why = result.stderr.decode(errors="backslashreplace").strip().splitlines()[:1] or ["no reason"]
        return None, why[0]
    return result.stdout, None


def git_work_tree_top(source_dir):
    """The folder of the .git that makes the tree part of a git work tree (the tree itself or one above
    it), or None."""
    folder = source_dir
    while not os.path.exists(os.path.join(folder, ".git")):
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent
    return folder


def git_ignored(source_dir, note):
    """What git ignores in the tree (folders with a trailing slash), when the tree is a git work tree."""
    if not os.path.exists(os.path.join(source_dir, ".git")):
        return set()
    # A .git that git does not take for a repository leaves git to one in a folder above, whose rules
    # (and those the tree brings along) are not the tree's.
    top, why = run_git(source_dir, ["rev-parse", "--show-cdup"])
    if top is not None and top.strip():
        top, why = None, "its work tree is a folder above the tree"
    if top is not None:
        listing, why = run_git(source_dir, ["ls-files", "-z", "--others", "--ignored", "--exclude-standard",
                                            "--directory"])
    if why is not None:
        note(".git" + os.sep, "git does not list what it ignores (%s), so all of it is read" % why)
        return set()
    return set(os.fsdecode(entry) for entry in listing.split(b"\0") if entry)


def git_tracked_folders(source_dir, note):
    """The folders of the tree that hold files git tracks (each with a trailing slash), when the tree is
    in a git work tree, at its top or below; None when git cannot tell."""
    top = git_work_tree_top(source_dir)
    if top is None:
        return set()
    # Paths relative to the tree, with those in submodules: their files are published with them.
    tracked, why = run_git(source_dir, ["ls-files", "-z", "--recurse-submodules"])
    if why is not None:
        note(os.path.relpath(os.path.join(top, ".git"), source_dir) + os.sep,
             "git does not list what it tracks (%s), so build trees are read too" % why)
        return None
    folders = set()
    for entry in tracked.split(b"\0"):
        parts = os.fsdecode(entry).split("/")[:-1]
        folders.update("/".join(parts[:count]) + "/" for count in range(1, len(parts) + 1))
    return folders


# The lines of a CMake cache that name its build tree and the source tree it builds.
CACHE_LINE = re.compile(rb"^(CMAKE_CACHEFILE_DIR|CMAKE_HOME_DIRECTORY):INTERNAL=(.*?)\r?$", re.MULTILINE)


def builds_source_tree(folder, source_path, relative):
    """True when the folder (`relative` in the tree) is a CMake build tree of the source tree: its cache
    names the folder itself as the build tree and the source tree by their paths on this machine, spelt
    as CMake was given the source tree (`source_path`), which no file kept in the source tree can know
    beforehand."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), "rb") as cache:
            text = cache.read(READ_CAP)
    except OSError:
        return False
    named = {entry: os.path.normpath(os.fsdecode(path)) for entry, path in CACHE_LINE.findall(text)}
    # Only the paths themselves: any other way there (a relative path, /proc/self/cwd) a kept file can use.
    if (named.get(b"CMAKE_HOME_DIRECTORY") != source_path
            or named.get(b"CMAKE_CACHEFILE_DIR") != os.path.join(source_path, relative)):
        return False
    try:
        return os.path.samefile(named[b"CMAKE_CACHEFILE_DIR"], folder)
    except OSError:
        return False


def walk_folders(top, unlisted):
    """os.walk from the top down, without its recursion (a tree a thousand folders deep exceeds Python's
    limit); a folder whose path is longer than the system takes goes to `unlisted` as one it cannot
    list. The caller prunes the folders it is given, as with os.walk."""
    pending = [top]
    while pending:
        folder = pending.pop()
        folders, files = [], []
        try:
            with os.scandir(folder) as entries:
                for entry in entries:
                    try:
                        is_folder = entry.is_dir()
                    except OSError:
                        is_folder = False
                    (folders if is_folder else files).append(entry.name)
        except OSError as error:
            unlisted(error)
            continue
        yield folder, folders, files
        pending.extend(os.path.join(folder, name) for name in reversed(folders))


def tree_files(source_dir, source_path, skip, binary_dir, note):
    """The regular files of the tree (`source_dir`, its path as given `source_path`) but `skip` (an
    os.stat result), as paths relative to the tree; build trees and what git ignores are left out and
    named, and so is what is no regular file. A folder that holds files git tracks is read whatever it
    is: a build tree committed with the key in it is published."""
    ignored, tracked = git_ignored(source_dir, note), git_tracked_folders(source_dir, note)
    binary = os.stat(binary_dir) if binary_dir and os.path.isdir(binary_dir) else None

    def unlisted(error):
        shown = os.path.relpath(error.filename, source_dir) if error.filename else "?"
        note(shown + os.sep, "cannot be listed (%s), not checked" % error.strerror)

    for folder, folders, files in walk_folders(source_dir, unlisted):
        relative = os.path.relpath(folder, source_dir)
        prefix = "" if relative == "." else relative + os.sep
        kept = []
        for name in sorted(folders):
            path = os.path.join(folder, name)
            build_tree_skippable = tracked is not None and prefix + name + "/" not in tracked
            if name == ".git" and not prefix:
                continue
            if os.path.islink(path):
                note(prefix + name, "a symbolic link, not followed")
            elif name == ".git":
                note(prefix + name + os.sep, "skipped, a git folder")
            elif build_tree_skippable and binary and os.path.samestat(os.lstat(path), binary):
                note(prefix + name + os.sep, "skipped, the build tree")
            elif build_tree_skippable and builds_source_tree(path, source_path, prefix + name):
                note(prefix + name + os.sep, "skipped, a build tree of this source tree")
            elif prefix + name + "/" in ignored:
                note(prefix + name + os.sep, "skipped, ignored by git")
            else:
                kept.append(name)
        folders[:] = kept
        for name in sorted(files):
            path = os.path.join(folder, name)
            try:
                info = os.lstat(path)
            except OSError as error:
                note(prefix + name, "cannot be read (%s), not checked" % error.strerror)
                continue
            if os.path.samestat(info, skip):
                continue
            if prefix + name in ignored:
                note(prefix + name, "skipped, ignored by git")
            elif stat.S_ISLNK(info.st_mode):
                note(prefix + name, "a symbolic link, not followed")
            elif not stat.S_ISREG(info.st_mode):
                note(prefix + name, "not a regular file, not read")
            else:
                yield prefix + name, info.st_size


def small_primes(bound):
    sieve = bytearray([1]) * bound
    sieve[0:2] = b"\0\0"
    for i in range(2, math.isqrt(bound) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytes(len(range(i * i, bound, i)))
    return list(itertools.compress(range(bound), sieve))


def probably_prime(n):
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for base in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        x = pow(base, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def integer_root(n, k):
    x = 1 << -(-n.bit_length() // k)
    while True:
        y = ((k - 1) * x + n // x ** (k - 1)) // k
        if y >= x:
            return x
        x = y


def cheap_factoring(n):
    """Why the modulus's factors follow from it alone, or None."""
    primes = small_primes(TRIAL_DIVISION_BOUND)
    for p in primes:
        if n % p == 0:
            return "the factor %d" % p
    if probably_prime(n):
        return "it is prime"
    # A root has no factor below the trial bound, so its exponent is small.
    for k in primes:
        if k > n.bit_length() // (TRIAL_DIVISION_BOUND.bit_length() - 1):
            break
        if integer_root(n, k) ** k == n:
            return "a perfect power"
    a = math.isqrt(n)
    if a * a < n:
        a += 1
    b2 = a * a - n
    for _ in range(FERMAT_STEPS):
        if b2 & 63 in SQUARES_MOD_64:
            b = math.isqrt(b2)
            if b * b == b2:
                return "two primes close together"
        b2 += 2 * a + 1
        a += 1
    return None


def exponent_fits(n, exponents, public_exponents, work, tried):
    """True when one of the private exponents (d, or d modulo p - 1) works for n; `tried` holds the pairs
    of exponents tried before."""
    for x in exponents:
        # The exponents of a key of n are below n; a longer one only costs time.
        if x <= 1 or x.bit_length() > BITS_WANTED:
            continue
        for e in public_exponents:
            if not 1 < e < n or (x, e) in tried:
                continue
            tried.add((x, e))
            work.exponent_trial()
            if math.gcd(pow(2, e * x, n) - 2, n) > 1:
                return True
    return False


def retired_moduli(path):
    out = []
    try:
        with open(path) as listing:
            for number, line in enumerate(listing, 1):
                line = line.strip()
                if line and not line.startswith("#"):
                    out.append(int(line, 16))
    except OSError as error:
        raise Refused("%s: the list of retired moduli cannot be read (%s)." % (path, error.strerror))
    except ValueError:
        raise Refused("%s:%d: not a hexadecimal modulus." % (path, number))
    return out


def check(key, source_dir, retired_path, openssl, build_tree, report):
    # The tree is read by its real path; CMake's caches name it by the path it was given.
    source_path, source_dir = os.path.abspath(source_dir), os.path.realpath(source_dir)
    try:
        with open(key, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise Refused("%s: cannot be read (%s)." % (key, error.strerror))
    try:
        n, e = verification_key(data)
    except Malformed as error:
        raise Refused("%s: not an RSA key this build can read (%s)." % (key, error))
    if n.bit_length() != BITS_WANTED:
        raise Refused("%s: a %d-bit RSA key. The verification key must be a %d-bit RSA key."
                      % (key, n.bit_length(), BITS_WANTED))
    if n % 2 == 0 or e % 2 == 0 or not 1 < e < n:
        raise Refused("%s: not a valid RSA public key (modulus and exponent must be odd, 1 < exponent < modulus)."
                      % key)
    own = " Name the public key of your own signing key."
    why = cheap_factoring(n)
    if why:
        raise Refused("%s: an RSA modulus whose factors follow from the key alone (%s)." % (key, why) + own)
    shown_list = os.path.normpath(retired_path)
    for modulus in retired_moduli(retired_path):
        if modulus == n:
            raise Refused("%s: the same RSA key as a retired key (%s), whose private half is in the project's "
                          "history." % (key, shown_list) + own)
        if math.gcd(modulus, n) > 1:
            raise Refused("%s: an RSA modulus with a prime factor of a retired key (%s), whose private half is in "
                          "the project's history." % (key, shown_list) + own)
    not_secret = " in the source tree, whose private half is not secret." + own
    encrypted = []
    tried = set()

    def note(shown, why):
        report("%s: %s" % (shown, why))

    def inspect(unit, work):
        shown = unit.shown
        found = read_file(unit.data, openssl, work)
        for other in found.private:
            if other["n"] == n:
                raise Refused("%s: the same RSA key as %s" % (key, shown) + not_secret)
            if any(number > 1 and math.gcd(number, n) > 1 for number in [other["n"]] + other["primes"]):
                raise Refused("%s: an RSA modulus with a prime factor of %s" % (key, shown) + not_secret)
            # With its modulus there, the comparisons above cover the key.
            public_exponents = [other["e"]] if other["e"] > 1 else [e, 65537]
            if other["n"] <= 1 and exponent_fits(n, other["exponents"], public_exponents, work, tried):
                raise Refused("%s: an RSA key whose private exponent is in %s" % (key, shown) + not_secret)
        for modulus in found.public:
            if modulus != n and 1 < math.gcd(modulus, n) < n:
                raise Refused("%s: an RSA modulus that shares a prime factor with the RSA key in %s in the source "
                              "tree: the greatest common divisor of the two moduli factors both." % (key, shown)
                              + own)
        if found.needs_openssl:
            # Without a password it is as open as any key file.
            raise Refused("%s: %s in the source tree is a PKCS#12 file, and there is no openssl to read it: install "
                          "openssl." % (key, shown))
        if found.encrypted or found.beyond:
            encrypted.append((shown, found.beyond))
        elif not found.private and not found.public and (unit.name.lower().endswith(KEY_FILE_SUFFIXES)
                                                         or data_is_der(unit.data, work)):
            reason = found.malformed or "no key structure"
            if found.other_algorithm:
                reason = "an algorithm other than RSA"
            note(shown, "passed over, no RSA key (%s)" % reason)

    def read_tree_file(relative, size):
        path = os.path.join(source_dir, relative)
        try:
            with open(path, "rb") as handle:
                head = handle.read(min(size, READ_CAP))
        except OSError as error:
            note(relative, "cannot be read (%s), not checked" % error.strerror)
            return
        work = Work()
        top = Unit(relative, os.path.basename(relative), head, size <= READ_CAP)
        for unit in units(top, lambda: open(path, "rb"), work, note):
            if not unit.whole:
                note(unit.shown, "only its first %d MiB read" % (READ_CAP >> 20))
            try:
                inspect(unit, work)
            except WorkBound as bound:
                raise Refused("%s: %s in the source tree takes more work to read than any key needs (%s), so the "
                              "check cannot tell whether it holds the key's private half: take it out of the source "
                              "tree." % (key, unit.shown, bound))
            except Runaway as runaway:
                raise Runaway("%s, reading %s in the source tree" % (runaway, unit.shown))

    try:
        for relative, size in tree_files(source_dir, source_path, os.stat(key), build_tree, note):
            read_tree_file(relative, size)
    except Runaway as runaway:
        raise Refused("%s: the check could not finish (%s, far past the time its bounded work takes): this is "
                      "no verdict on the key; configure again." % (key, runaway))
    for shown, rounds in encrypted:
        if rounds:
            note(shown, "encrypted with %s rounds of key derivation, more than a builder's key takes, not read"
                 % rounds_text(rounds))
        else:
            note(shown, "encrypted, not checked")
    report("a key hidden in program code or data cannot be checked, nor an encrypted one or one beyond what the "
           "lines above name as read: keep the signing key's private half out of the source tree and its history")


def data_is_der(content, work):
    if content[:1] != b"\x30":
        return False
    try:
        return Ber(content, work).element(0, len(content))[3] == len(content)
    except Malformed:
        return False


def main(argv):
    arguments = argv[1:]
    build_tree = ""
    if arguments[:1] == ["--build-tree"] and len(arguments) > 1:
        build_tree = arguments[1]
        arguments = arguments[2:]
    if len(arguments) not in (3, 4):
        sys.stderr.write("usage: VerificationKeyCheck.py [--build-tree <folder>] <key> <source tree> <retired moduli> "
                         "[<openssl>]\n")
        return 2
    # A file name need not be valid text.
    sys.stdout.reconfigure(errors="backslashreplace")
    sys.stderr.reconfigure(errors="backslashreplace")
    key, source_dir, retired_path = arguments[:3]
    openssl = arguments[3] if len(arguments) == 4 else ""
    try:
        check(key, source_dir, retired_path, openssl, build_tree,
              lambda line: print(line, flush=True))
    except Refused as refusal:
        sys.stderr.write("%s\n" % refusal)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
