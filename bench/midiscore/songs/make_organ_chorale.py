#!/usr/bin/env python3
"""A chorale of our own for organ, written straight into a Standard MIDI File as an organist's
sequencer writes one: three tracks named "right" (soprano and alto), "left" (tenor) and "pedal"
(bass), each on a channel of its own with the Church Organ program (19), eight bars of 4/4 at 72
quarters a minute, the phrases ending on half notes.

    make_organ_chorale.py OUT.mid
"""
import struct
import sys

DIVISION = 480

# One chord a beat (soprano, alto, tenor, bass), None for a beat the chord before holds.
CHORDS = [
    (76, 67, 60, 48), (74, 67, 59, 55), (72, 69, 64, 57), (74, 67, 62, 55),
    (76, 67, 60, 52), (77, 69, 60, 53), (74, 67, 59, 43), (72, 64, 55, 48),
    (72, 64, 57, 45), (71, 64, 55, 52), (69, 65, 60, 53), (67, 64, 60, 48),
    (69, 65, 62, 50), (71, 67, 62, 43), (72, 64, 55, 48), None,
    (74, 67, 59, 55), (74, 66, 57, 50), (71, 67, 59, 52), (72, 67, 64, 48),
    (74, 67, 62, 47), (72, 69, 64, 45), (69, 66, 62, 50), (67, 62, 59, 43),
    (72, 67, 64, 48), (72, 69, 65, 53), (71, 67, 62, 55), (72, 67, 64, 45),
    (69, 65, 60, 53), (67, 62, 59, 43), (64, 60, 55, 36), None,
]


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def track(events):
    """events: (tick, order, bytes); returns an MTrk chunk."""
    data, now = b'', 0
    for tick, _, raw in sorted(events, key=lambda e: (e[0], e[1])):
        data += vlq(tick - now) + raw
        now = tick
    data += vlq(0) + b'\xFF\x2F\x00'
    return b'MTrk' + struct.pack('>I', len(data)) + data


def meta(kind, payload):
    return bytes([0xFF, kind]) + vlq(len(payload)) + payload


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'own-organ-chorale.mid'
    quarter = DIVISION
    conductor = [(0, 0, meta(0x58, bytes([4, 2, 24, 8]))), (0, 0, meta(0x59, bytes([0, 0]))),
                 (0, 0, meta(0x51, struct.pack('>I', 60000000 // 72)[1:]))]
    hands = [('right', 0, (0, 1)), ('left', 1, (2,)), ('pedal', 2, (3,))]
    chunks = [track(conductor)]
    for name, channel, voices in hands:
        events = [(0, 0, meta(0x03, name.encode())), (0, 1, bytes([0xC0 | channel, 19]))]
        for beat, chord in enumerate(CHORDS):
            if chord is None:
                continue
            length = 1
            while beat + length < len(CHORDS) and CHORDS[beat + length] is None:
                length += 1
            for v in voices:
                key = chord[v]
                start, end = beat * quarter, (beat + length) * quarter - 20
                events.append((start, 2, bytes([0x90 | channel, key, 80])))
                events.append((end, 1, bytes([0x80 | channel, key, 0])))
        chunks.append(track(events))
    with open(out, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 1, len(chunks), DIVISION) + b''.join(chunks))


if __name__ == '__main__':
    main()
