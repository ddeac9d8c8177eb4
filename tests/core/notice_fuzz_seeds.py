#!/usr/bin/env python3
"""Writes the seeds of notice_frame_fuzz and notice_payload_fuzz into
fuzz_seeds/. Frames are encoded here field by field (protobuf wire format):
a MessageNoticeFrame with mt (1) and body (2) for each notice type. Payload
seeds are a byte picking the extension kind, then the JSON payload.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def varint(n):
    n &= (1 << 64) - 1
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def num(field, n):
    return varint(field << 3) + varint(n)


def text(field, data):
    if isinstance(data, str):
        data = data.encode()
    return varint((field << 3) | 2) + varint(len(data)) + data


def packed(field, values):
    return text(field, b"".join(varint(v) for v in values))


def frame(mt, body):
    return num(1, mt) + text(2, body)


CHAT = 0x03000000
N = 0x03000100
body = text(1, "hi")
FRAMES = {
    "chat": frame(CHAT, text(1, "42") + text(2, "n42") + num(3, 1767000000000) + num(4, 1) + text(5, "1000")
                  + num(6, 1) + text(7, "1767000000001") + text(8, body)),
    "chat_round_table": frame(CHAT, text(1, "42") + text(5, "T9") + num(6, 2) + text(7, "2") + text(8, body)),
    "chat_own_device": frame(CHAT, text(1, "1000") + text(5, "43") + num(6, 1) + text(8, body)),
    "add_friend": frame(N + 0, packed(1, [44, 42])),
    "del_friend": frame(N + 1, packed(1, [43])),
    "friend_status": frame(N + 2, num(1, 42) + num(2, 1) + num(3, 1)),
    "group_add_member": frame(N + 3, text(1, "T9") + packed(2, [43])),
    "group_add_unknown": frame(N + 3, text(1, "T77") + packed(2, [42])),
    "group_del_member": frame(N + 4, text(1, "T9") + packed(2, [1000])),
    "group_member_status": frame(N + 5, text(1, "T9") + num(2, 0) + packed(4, [42])),
    "extension": frame(N + 6, num(1, 52) + text(2, '{"message":"m","t":52}')),
    "friend_read": frame(N + 7, text(1, "1") + num(2, 42) + num(3, 5)),
    "self_read": frame(N + 8, text(2, "T9")),
    "group_member_read": frame(N + 9, text(1, "T9") + num(2, 42) + text(3, "1") + num(4, 5) + num(5, 2)),
    "typing": frame(N + 10, text(1, "42") + num(2, 1)),
    "no_body": num(1, N + 10),
    "no_mt": text(2, body),
    "unknown_mt": frame(0x03000200, b""),
}

KINDS = [1, 4, 5, 10, 24, 52, 90, 136, 138, 142, 149, 501001, 501002, 801001, 7]
PAYLOADS = {
    "friend_verify": (1, '{"from_id":42,"from_name":"n","message":"hello","notice_id":"7","t":1}'),
    "community": (24, '{"message":"m","subject":"s","from_id":"42","unread":true}'),
    "system": (52, '{"message":"m","send_time":1767000000,"t":52}'),
    "member_info": (90, '{"tid":"9","member_id":42,"name":"N","face":"f","update_nick_name":[42,"x"],'
                        '"show_nick_name":1,"voice":0,"is_creater":"2"}'),
    "friend_info": (136, '{"friend_id":42,"gender":"2","user_name":"u","nick_name":"k","face_l":"f"}'),
    "own_info": (138, '{"gender":1,"user_name":"me","face_l":"me.png","introduce":"i"}'),
    "notice_count": (142, '{"friend_notice":"0","sys_notice":0}'),
    "signal": (149, ''),
    "contact_cleared": (501001, '{"contact_id":"N24"}'),
    "messages_read": (501002, '{"to_id":42,"mids":["1","2"],"is_clean":[1]}'),
    "affairs": (801001, '{"message":"m","user_id":42,"priority":"3"}'),
    "not_json": (52, '{"message":'),
    "wrong_types": (90, '{"tid":{},"member_id":[],"name":7}'),
}


def main():
    out = os.path.join(HERE, "fuzz_seeds", "notice_frame_fuzz")
    os.makedirs(out, exist_ok=True)
    for name, data in FRAMES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    out = os.path.join(HERE, "fuzz_seeds", "notice_payload_fuzz")
    os.makedirs(out, exist_ok=True)
    for name, (kind, payload) in PAYLOADS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([KINDS.index(kind)]) + payload.encode())


if __name__ == "__main__":
    main()
