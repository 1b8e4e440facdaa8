#!/usr/bin/env python3
"""nqx-vcloud attacked from outside as a script would do it: the service runs as a process and every
request goes over its socket.

  guessing  wrong check codes count across codes, per account and purpose and per machine code, up
            to a lock that the owner's login or an hour lifts; two typos lock no one out
  oracle    token/bind-token answers every password alike while the binding's picture is due
  slow      clients that trickle a request's head or body hold no worker and are closed at the
            deadline, and others are served while they wait
  sites     the recommended list served is the shipped one under a higher version

usage: vcloud_attacks.py NQX_VCLOUD SHIPPED_SITES_XML [CHECK...]
"""
import http.client
import json
import os
import re
import select
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "secret1"
WORKERS = 64  # the service's pool
LOCKED, WRONG_CODE, BIND_LOCKED, AUTH_FAILED, BOUND_ELSEWHERE = 23, 3, 6, 28, 5


class Service:
    """nqx-vcloud on a free port with a fresh state in its own folder."""

    def __init__(self, binary, *args, folder=None):
        self.own_folder = folder is None
        self.folder = folder or tempfile.mkdtemp(prefix="vcloud-attacks-")
        self.outbox = os.path.join(self.folder, "outbox")
        self.state = os.path.join(self.folder, "cloud.db")
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--state", self.state, "--outbox", self.outbox, "--resend-wait", "0", *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.first_line = self.process.stdout.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.first_line)
        self.port = int(match.group(1)) if match else None

    def __enter__(self):
        if self.port is None:
            self.process.wait(timeout=30)
            raise AssertionError(f"nqx-vcloud did not start: {self.first_line}")
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.control("quit")
            self.process.wait(timeout=30)
        rest = self.process.stdout.read()
        if self.own_folder:
            subprocess.run(["rm", "-rf", self.folder])
        # The host build runs it under the sanitizers: any report of theirs fails the check.
        if "runtime error" in rest or "Sanitizer" in rest:
            raise AssertionError("nqx-vcloud reported:\n" + rest)

    def control(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def advance(self, seconds):
        self.control(f"advance {seconds}")
        while not self.process.stdout.readline().startswith("clock"):
            pass

    def call(self, operation, body, timeout=10):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request("POST", "/api/" + operation, json.dumps(body), {"Content-Type": "application/json"})
            return json.loads(connection.getresponse().read())
        finally:
            connection.close()

    def get(self, url):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("GET", url[url.index("/files/"):])
            answer = connection.getresponse()
            assert answer.status == 200, answer.status
            return answer.read()
        finally:
            connection.close()

    def last_code(self, account, purpose):
        with open(self.outbox) as f:
            return [line.split()[2] for line in f if line.split()[:2] == [account, purpose]][-1]

    def send(self, account, purpose):
        return self.call("code/send", {"email": "", "mobile": account, "purpose": purpose})

    def register(self, account):
        assert self.send(account, "register")["code"] == 0
        answer = self.call("account/register-mobile", {"account": account, "code": self.last_code(account, "register"),
                                                       "password": PASSWORD, "mcode": "M-owner"})
        assert answer["code"] == 0, answer
        return account

    def login(self, account, password, mcode="M-owner"):
        return self.call("account/login", {"account": account, "mcode": mcode, "password": password,
                                           "picture": ""})["code"]

    def reset(self, account, code, mcode):
        return self.call("account/reset-password", {"account": account, "code": code, "password": "taken0ver",
                                                    "mcode": mcode})["code"]

    def check(self, account, code, purpose="reset"):
        return self.call("code/check", {"account": account, "code": code, "purpose": purpose})["code"]

    def bind_token(self, serial, account, password, code, mcode):
        return self.call("token/bind-token", {"serial": serial, "account": account, "password": password,
                                              "code": code, "mcode": mcode})

    def picture_text(self, mcode, purpose):
        """What a person reads off the picture."""
        assert self.call("captcha/picture", {"width": 80, "height": 30, "purpose": purpose,
                                             "mcode": mcode})["code"] == 0
        with sqlite3.connect(self.state) as db:
            return db.execute("SELECT text FROM captchas WHERE client = ? AND purpose = ?",
                              (mcode, purpose)).fetchone()[0]


def wrong(code):
    return f"{(int(code) + 1) % 900000 + 100000}"


def expect(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: {actual!r}, expected {expected!r}")


def check_guessing(binary, sites):
    with Service(binary, "--sites", sites) as s:
        victim = s.register("13800000001")
        # The owner mistypes twice, then types the code: nothing locks.
        expect(s.send(victim, "reset")["code"], 0, "first reset code")
        for _ in range(2):
            expect(s.check(victim, wrong(s.last_code(victim, "reset"))), WRONG_CODE, "typo")
        expect(s.check(victim, s.last_code(victim, "reset")), 0, "the code after two typos")

        # The attacker asks for code after code (no resend wait here) and guesses each once, from a
        # new machine code each time so that only the account's count can stop it.
        sent = 0
        for attempt in range(50):
            answer = s.send(victim, "reset")
            if answer["code"] != 0:
                break
            sent += 1
            expect(s.reset(victim, wrong(s.last_code(victim, "reset")), f"M-attacker-{attempt}"), WRONG_CODE,
                   "a guess")
        expect(sent, 5, "codes sent before the lock (one wrong guess each)")
        expect(answer["code"], LOCKED, "a code asked for while locked")
        assert 0 < answer["wait"] <= 3600, answer
        # Even the right code of the last one sent opens nothing now.
        right = s.last_code(victim, "reset")
        expect(s.check(victim, right), WRONG_CODE, "the right code checked while locked")
        expect(s.reset(victim, right, "M-attacker-x"), WRONG_CODE, "the right code used while locked")

        # The owner's login (the password is unchanged) lifts the lock.
        expect(s.login(victim, PASSWORD), 0, "the owner's login")
        expect(s.send(victim, "reset")["code"], 0, "a code after the owner's login")
        expect(s.reset(victim, s.last_code(victim, "reset"), "M-owner"), 0, "the owner's reset")

        # One machine code guessing once at each of five accounts is locked itself; the accounts are not.
        others = [s.register(f"1380000001{i}") for i in range(6)]
        for account in others[:5]:
            expect(s.send(account, "reset")["code"], 0, "a code for another account")
            expect(s.reset(account, wrong(s.last_code(account, "reset")), "M-sprayer"), WRONG_CODE, "a guess")
        expect(s.send(others[5], "reset")["code"], 0, "the sixth account's code")
        expect(s.reset(others[5], s.last_code(others[5], "reset"), "M-sprayer"), WRONG_CODE,
               "the right code from the locked machine")
        expect(s.reset(others[5], s.last_code(others[5], "reset"), "M-owner"), 0, "the same code from another")
        expect(s.send(others[0], "reset")["code"], 0, "an account guessed at once")

        # A lock that nobody lifts runs out after an hour.
        target = others[1]
        for _ in range(5):
            expect(s.check(target, wrong(s.last_code(target, "reset"))), WRONG_CODE, "a guess")
        expect(s.send(target, "reset")["code"], LOCKED, "a code while locked")
        s.advance(3601)
        expect(s.send(target, "reset")["code"], 0, "a code an hour later")
        expect(s.check(target, s.last_code(target, "reset")), 0, "its code")

        # Knowing the password does not help guess the binding code; the binding answers "locked".
        thief_target = others[2]
        serial = "NQ00ATTACK000001"
        expect(s.send(thief_target, "bind")["code"], 0, "a binding code")
        bind_code = s.last_code(thief_target, "bind")
        for i in range(5):
            expect(s.bind_token(serial, thief_target, PASSWORD, wrong(bind_code), f"M-thief-{i}")["code"],
                   WRONG_CODE, "a guessed binding code")
        expect(s.bind_token(serial, thief_target, PASSWORD, bind_code, "M-thief-x")["code"], BIND_LOCKED,
               "the right binding code while locked")
        expect(s.send(thief_target, "bind")["code"], LOCKED, "a binding code while locked")


def check_oracle(binary, sites):
    with Service(binary, "--sites", sites) as s:
        owner, victim, bystander = (s.register(a) for a in ("13900000001", "13900000002", "13900000003"))
        serial, fresh = "NQ00ORACLE000001", "NQ00ORACLE000002"
        expect(s.send(owner, "bind")["code"], 0, "the owner's binding code")
        expect(s.call("token/bind", {"serial": serial, "account": owner, "code": s.last_code(owner, "bind"),
                                     "password": PASSWORD, "mcode": "M-owner", "picture": ""})["code"], 0,
               "the owner's binding")
        # Before any failure the two passwords answer apart (the token is bound to someone else).
        expect(s.bind_token(serial, bystander, PASSWORD, "", "M-a")["code"], BOUND_ELSEWHERE, "a right password")
        expect(s.bind_token(serial, bystander, "guess01", "", "M-b")["code"], AUTH_FAILED, "a wrong password")

        for i in range(3):
            expect(s.bind_token(serial, victim, f"guess{i}", "", f"M-guesser-{i}")["code"], AUTH_FAILED, "a guess")
        # The picture is due now: right and wrong passwords answer alike, from any machine code.
        right = s.bind_token(serial, victim, PASSWORD, "", "M-guesser-r")
        other = s.bind_token(serial, victim, "guess9", "", "M-guesser-w")
        expect(right, other, "a right and a wrong password while the picture is due")
        assert right["code"] not in (0, BOUND_ELSEWHERE), right

        # The owner of the account passes the picture where it is asked (binding a token of theirs);
        # from then on the password counts again.
        expect(s.send(victim, "bind")["code"], 0, "the victim's binding code")
        picture = s.picture_text("M-victim", "bind")
        expect(s.call("token/bind", {"serial": fresh, "account": victim, "code": s.last_code(victim, "bind"),
                                     "password": PASSWORD, "mcode": "M-victim", "picture": picture})["code"], 0,
               "a binding with the picture")
        expect(s.bind_token(serial, victim, PASSWORD, "", "M-later")["code"], BOUND_ELSEWHERE,
               "the right password after the picture")


class Trickler:
    """Connections that each send a request a piece at a time, every half second, until the
    service closes them; when each was closed, counted from its first byte."""

    def __init__(self, port, count):
        body = json.dumps({"account": "13000000000"}).encode()
        self.pieces, self.sockets, self.started, self.closed = [], [], [], {}
        for i in range(count):
            connection = socket.create_connection(("127.0.0.1", port))
            if i % 2:  # a head trickled line by line
                pieces = [b"POST /api/account/exists HTTP/1.1\r\n"] + [b"X-Slow-%d: 1\r\n" % n for n in range(60)]
            else:  # a whole head, then a body trickled byte by byte
                head = (b"POST /api/account/exists HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                        b"Content-Length: %d\r\n\r\n" % (len(body) * 60))
                pieces = [head] + [bytes([b]) for b in body * 60]
            connection.sendall(pieces[0])
            self.sockets.append(connection)
            self.pieces.append(pieces[1:])
            self.started.append(time.monotonic())
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        step = 0
        while not self.stop.wait(0.05):
            open_ = [i for i in range(len(self.sockets)) if i not in self.closed]
            if not open_:
                return
            for i in self.readable(open_):
                self.closed[i] = time.monotonic() - self.started[i]
            step += 1
            if step % 10 == 0:
                for i in open_:
                    if i in self.closed or not self.pieces[i]:
                        continue
                    try:
                        self.sockets[i].sendall(self.pieces[i].pop(0))
                    except OSError:
                        self.closed[i] = time.monotonic() - self.started[i]

    def readable(self, indexes):
        """The connections the service has closed (an answer before the close is read and dropped)."""
        ready, _, _ = select.select([self.sockets[i] for i in indexes], [], [], 0)
        gone = []
        for i in indexes:
            if self.sockets[i] in ready:
                try:
                    if not self.sockets[i].recv(65536):
                        gone.append(i)
                except OSError:
                    gone.append(i)
        return gone

    def open_count(self):
        return len(self.sockets) - len(self.closed)

    def finish(self, within):
        self.thread.join(timeout=within)
        self.stop.set()
        self.thread.join()
        for connection in self.sockets:
            connection.close()
        return self.closed


def check_slow(binary, sites):
    deadline = 4
    with Service(binary, "--sites", sites, "--request-deadline", str(deadline)) as s:
        # Twice as many slow clients as the former pool had workers: others are served meanwhile.
        slow = Trickler(s.port, 16)
        time.sleep(0.5)
        expect(s.call("account/exists", {"account": "13000000000"}, timeout=deadline - 1)["code"], 2,
               "a call while slow clients wait")
        expect(slow.open_count(), 16, "slow clients still waiting")
        closed = slow.finish(within=deadline + 10)
        expect(len(closed), 16, "slow connections closed")
        late = {i: round(t, 1) for i, t in closed.items() if t > deadline + 2}
        expect(late, {}, "connections held past the deadline (seconds)")

        # More slow clients than workers: requests are read without a worker, so the call is answered.
        slow = Trickler(s.port, WORKERS + 8)
        time.sleep(0.5)
        expect(s.call("account/exists", {"account": "13000000000"}, timeout=3 * deadline)["code"], 2,
               "a call behind more slow clients than workers")
        closed = slow.finish(within=3 * deadline + 10)
        expect(len(closed), WORKERS + 8, "slow connections closed")


# The root's version attribute; a comment before the root may name it too, and is skipped.
VERSION = rb'(?s)^((?:[^<]|<[?!].*?>)*<SysRecommend\b[^>]*?\bversion\s*=\s*["\'])(\d+)'


def root_version(xml):
    return int(re.search(VERSION, xml).group(2))


def served_list(s):
    answer = s.call("sites/recommended", {"clientVersion": "1.6.0.261", "localVersion": "3"})
    expect(answer["code"], 0, "the list's answer")
    data = s.get(answer["url"])
    expect(root_version(data), answer["version"], "the version inside the list served")
    return answer["version"], data


def same_but_version(served, shipped):
    return re.sub(VERSION, rb"\g<1>N", served, 1) == re.sub(VERSION, rb"\g<1>N", shipped, 1)


def check_sites(binary, sites):
    with open(sites, "rb") as f:
        shipped = f.read()
    # By default the list the client ships, every site of it, under a higher version.
    with Service(binary) as s:
        version, data = served_list(s)
        assert version > root_version(shipped), (version, root_version(shipped))
        assert same_but_version(data, shipped), "the served list differs from the shipped one beyond its version"
        folder = s.folder
        s.own_folder = False
    # A list named at start replaces the one an older state published.
    newer = os.path.join(folder, "newer.xml")
    root = shipped.index(b"<SysRecommend")
    text = shipped[:root] + b'<!-- <SysRecommend version="1"> -->\n' + re.sub(VERSION, rb"\g<1>40", shipped[root:], 1)
    with open(newer, "wb") as f:
        f.write(text)
    with Service(binary, "--sites", newer, folder=folder) as s:
        version, data = served_list(s)
        expect(version, 41, "the version of a list shipped as 40")
        assert same_but_version(data, text) and b'<!-- <SysRecommend version="1"> -->' in data
    # Something that is no list stops the start instead of serving something else.
    bad = os.path.join(folder, "bad.xml")
    with open(bad, "wb") as f:
        f.write(b"<Sites version=\"3\"/>")
    for wrong_file in (bad, os.path.join(folder, "missing.xml")):
        s = Service(binary, "--sites", wrong_file, folder=folder)
        expect(s.port, None, f"a start with {os.path.basename(wrong_file)}")
        assert s.process.wait(timeout=30) != 0
        s.process.stdin.close()
        s.process.stdout.close()
    subprocess.run(["rm", "-rf", folder])


CHECKS = {"guessing": check_guessing, "oracle": check_oracle, "slow": check_slow, "sites": check_sites}


def main():
    binary, sites, *names = sys.argv[1:]
    failed = []
    for name in names or CHECKS:
        started = time.monotonic()
        try:
            CHECKS[name](binary, sites)
            print(f"ok   {name} ({time.monotonic() - started:.1f} s)")
        except Exception as e:  # report every check, then fail
            failed.append(name)
            print(f"FAIL {name}: {type(e).__name__}: {e}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
