#!/usr/bin/env python3
"""Writes sqlhashes.txt: SQL Server password hashes (version 0x0200) made
with Python's hashlib alone, independent of the program's own code.

A hash is "0x" + "0200" + the 4 salt bytes + SHA-512 over the password in
UTF-16LE (no byte-order mark, no terminator) followed by the salt bytes, all
in lower-case hexadecimal. Passwords are written as the hexadecimal of their
UTF-8 bytes so that any character survives the text file.

Run: python3 make_sqlhashes.py > sqlhashes.txt
"""
import hashlib

CASES = [
    ("P@ssw0rd", "1a2b3c4d"),
    ("", "00000000"),
    ("sa", "ffffffff"),
    ("p\U0001F511ss \u00e9\u4e2d", "0badf00d"),  # a key emoji outside the BMP
    ("Long password with blanks and \"quotes\" 1234567890", "deadbeef"),
]

print("# password-utf8-hex <TAB> hash; made by make_sqlhashes.py with hashlib")
for password, salt_hex in CASES:
    salt = bytes.fromhex(salt_hex)
    digest = hashlib.sha512(password.encode("utf-16-le") + salt).hexdigest()
    print(f"{password.encode('utf-8').hex()}\t0x0200{salt_hex}{digest}")
