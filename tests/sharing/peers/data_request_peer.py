#!/usr/bin/env python3
"""A data-request client written apart from ours: it builds its keyed archive
with plistlib, sends everything one byte at a time (the request type split 1+3)
and prints the server's reply archive decoded as JSON."""
import json
import plistlib
import socket
import struct
import sys


def archive(dictionary):
    objects = ["$null"]

    def add(value):
        objects.append(value)
        return plistlib.UID(len(objects) - 1)

    root = {"NS.keys": [], "NS.objects": []}
    root_uid = add(root)
    for key, value in dictionary.items():
        root["NS.keys"].append(add(key))
        root["NS.objects"].append(add(value))
    root["$class"] = add({"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]})
    return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver",
                           "$top": {"root": root_uid}, "$objects": objects}, fmt=plistlib.FMT_BINARY)


def unarchive(data):
    top = plistlib.loads(data)
    objects = top["$objects"]
    root = objects[top["$top"]["root"].data]
    keys = [objects[uid.data] for uid in root["NS.keys"]]
    values = [objects[uid.data] for uid in root["NS.objects"]]
    return dict(zip(keys, values))


def receive(connection, count):
    data = b""
    while len(data) < count:
        piece = connection.recv(count - len(data))
        if not piece:
            raise SystemExit("closed after %d of %d bytes" % (len(data), count))
        data += piece
    return data


def send_slowly(connection, data):
    for index in range(len(data)):
        connection.sendall(data[index:index + 1])


def main():
    connection = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    request_type = struct.pack("<i", 1)
    connection.sendall(request_type[:1])
    connection.sendall(request_type[1:])
    (accepted,) = struct.unpack("<i", receive(connection, 4))
    if accepted != 0:
        raise SystemExit("refused with %d" % accepted)
    parameter = archive({"Query": "all", "Count": 3})
    send_slowly(connection, struct.pack("<i", len(parameter)) + parameter)
    (length,) = struct.unpack("<i", receive(connection, 4))
    print(json.dumps(unarchive(receive(connection, length)), sort_keys=True))


if __name__ == "__main__":
    main()
