#!/usr/bin/python3
"""A speech-dispatcher output module that speaks nothing and records.

speech-dispatcher starts it with its configuration file as the only
argument; that file names the speaker the recording is made for (the
server picks a module per client, so each client gets its own instance),
the module's own name, the file it appends to and how long a message takes. Each message "takes"
its length times the per-character time (with a floor), so the server's
queueing and cutting behave as with a real voice. A pace file, when its
configuration names one and it exists, sets that time anew for each message:
"CJK_MS OTHER_MS MIN_MS", a Chinese character and any other apart (a real
voice, espeak-ng's Chinese at its default rate, takes about 350 ms for one
and 60 ms for the other).

Each line of the record is JSON: {"ev": "begin"|"end"|"stop", "id": n,
"speaker": s, "kind": "text"|"char"|"key"|"icon", "text": t, "t": seconds
of CLOCK_MONOTONIC, "module": the module, and the voice the server gave
the message in its settings: "lang", "rate", "pitch", "volume" (SSIP's
scales) and "voice" (the synthesis voice, null for none)}. "end" means
spoken to its end, "stop" cut off.
"""
import html
import json
import os
import re
import sys
import threading
import time

TAG = re.compile(r"<[^>]*>")


def read_config(path):
    conf = {"Speaker": "unknown", "Module": "unknown", "Record": "/dev/null", "MsPerChar": "60", "MinMs": "500", "PaceFile": ""}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.strip().split(None, 1)
                if len(parts) == 2 and not parts[0].startswith("#"):
                    conf[parts[0]] = parts[1].strip().strip('"')
    except OSError:
        pass
    return conf


def is_cjk(ch):
    o = ord(ch)
    return (0x3000 <= o <= 0x303F or 0x3400 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or 0xFF00 <= o <= 0xFFEF)


def plain_text(ssml):
    # The server hands every message over as SSML; marks and tags are not heard.
    return html.unescape(TAG.sub("", ssml)).strip()


class Recorder:
    def __init__(self, conf):
        self.speaker = conf["Speaker"]
        self.module = conf["Module"]
        # What the server's SET blocks said last, before each message.
        self.settings = {}
        self.record_path = conf["Record"]
        self.ms_per_char = float(conf["MsPerChar"])
        self.min_ms = float(conf["MinMs"])
        self.pace_file = conf["PaceFile"]
        self.out_lock = threading.Lock()
        self.state_lock = threading.Lock()
        self.current = None  # (id, kind, text, timer)
        self.next_id = 0
        self.record = open(self.record_path, "a", encoding="utf-8", buffering=1)

    def reply(self, text):
        with self.out_lock:
            sys.stdout.write(text + "\n")
            sys.stdout.flush()

    def set(self, lines):
        for line in lines:
            key, sep, value = line.partition("=")
            if sep:
                self.settings[key] = value

    def number(self, key):
        try:
            return int(self.settings.get(key, ""))
        except ValueError:
            return None

    def log(self, ev, mid, kind, text):
        voice = self.settings.get("synthesis_voice")
        line = json.dumps({"ev": ev, "id": mid, "speaker": self.speaker, "kind": kind,
                           "text": text, "t": time.monotonic(), "module": self.module,
                           "lang": self.settings.get("language"), "rate": self.number("rate"),
                           "pitch": self.number("pitch"), "volume": self.number("volume"),
                           "voice": None if voice in (None, "NULL") else voice},
                          ensure_ascii=False)
        with self.out_lock:
            self.record.write(line + "\n")
            self.record.flush()

    def speak(self, kind, data):
        text = plain_text(data) if kind == "text" else data.strip()
        seconds = self.duration(text)
        with self.state_lock:
            self.stop_locked()
            self.next_id += 1
            mid = self.next_id
            timer = threading.Timer(seconds, self.finish, args=(mid,))
            timer.daemon = True
            self.current = (mid, kind, text, timer)
            self.reply("200 OK SPEAKING")
            self.log("begin", mid, kind, text)
            self.reply("701 BEGIN")
            timer.start()

    def duration(self, text):
        cjk_ms, other_ms, min_ms = self.ms_per_char, self.ms_per_char, self.min_ms
        if self.pace_file:
            try:
                with open(self.pace_file, encoding="utf-8") as f:
                    cjk_ms, other_ms, min_ms = (float(v) for v in f.read().split()[:3])
            except (OSError, ValueError):
                pass
        ms = sum(cjk_ms if is_cjk(ch) else other_ms for ch in text)
        return max(min_ms, ms) / 1000.0

    def finish(self, mid):
        with self.state_lock:
            if not self.current or self.current[0] != mid:
                return
            _, kind, text, _ = self.current
            self.current = None
            self.log("end", mid, kind, text)
            self.reply("702 END")

    def stop_locked(self):
        if not self.current:
            return
        mid, kind, text, timer = self.current
        timer.cancel()
        self.current = None
        self.log("stop", mid, kind, text)
        self.reply("703 STOP")

    def stop(self):
        with self.state_lock:
            self.stop_locked()


def read_block():
    """Lines up to a lone ".", with the server's ".." escape undone."""
    lines = []
    while True:
        line = sys.stdin.readline()
        if not line:
            return None
        line = line.rstrip("\n")
        if line == ".":
            return lines
        if line.startswith(".."):
            line = line[1:]
        lines.append(line)


def main():
    conf = read_config(sys.argv[1] if len(sys.argv) > 1 else "")
    rec = None
    kinds = {"SPEAK": "text", "CHAR": "char", "KEY": "key", "SOUND_ICON": "icon"}
    for line in sys.stdin:
        cmd = line.rstrip("\n")
        if cmd == "INIT":
            try:
                rec = Recorder(conf)
            except (OSError, ValueError) as e:
                print("399-%s\n399 ERR CANT INIT MODULE" % e, flush=True)
                continue
            print("299-recorder: ready\n299 OK LOADED SUCCESSFULLY", flush=True)
        elif rec is None:
            print("399 ERR MODULE CLOSED", flush=True)
        elif cmd in kinds:
            rec.reply("202 OK RECEIVING MESSAGE")
            block = read_block()
            if block is None:
                break
            rec.speak(kinds[cmd], "\n".join(block))
        elif cmd == "SET":
            rec.reply("203 OK RECEIVING SETTINGS")
            block = read_block()
            if block is None:
                break
            rec.set(block)
            rec.reply("203 OK SETTINGS RECEIVED")
        elif cmd == "AUDIO":
            rec.reply("207 OK RECEIVING AUDIO SETTINGS")
            if read_block() is None:
                break
            rec.reply("203 OK AUDIO INITIALIZED")
        elif cmd == "LOGLEVEL":
            rec.reply("207 OK RECEIVING LOGLEVEL SETTINGS")
            if read_block() is None:
                break
            rec.reply("203 OK LOGLEVEL SET")
        elif cmd == "LIST VOICES":
            rec.reply("200-recorder\tzh\tnone\n200 OK VOICE LIST SENT")
        elif cmd.startswith("DEBUG"):
            rec.reply("200 OK DEBUGGING ON")
        elif cmd in ("STOP", "PAUSE"):
            rec.stop()  # the server expects no reply, only the event
        elif cmd == "QUIT":
            rec.stop()
            rec.reply("210 OK QUIT")
            break
        else:
            rec.reply("300 ERR UNKNOWN COMMAND")
    os._exit(0)


if __name__ == "__main__":
    main()
