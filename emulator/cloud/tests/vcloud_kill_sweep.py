#!/usr/bin/env python3
"""nqx-vcloud killed with SIGKILL at random moments while several clients sign up, bind tokens and
upload action logs and feedback; restarted each time on the same state file.

Afterwards every operation that was answered with success is in the state, SQLite's integrity
check passes, and every client's retries went through. The kill times come from a seed that is
printed (usage: vcloud_kill_sweep.py NQX_VCLOUD [SEED]); the same seed repeats the same kill times.
"""
import http.client
import json
import os
import random
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

CLIENTS = 4
ACCOUNTS_PER_CLIENT = 12
KILLS = 8
DEADLINE = 240  # seconds for the whole load, restarts included


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, binary, folder, port):
        self.binary, self.folder, self.port = binary, folder, port
        self.process = None
        self.lock = threading.Lock()

    def start(self):
        args = [self.binary, "--port", str(self.port), "--state", os.path.join(self.folder, "cloud.db"),
                "--outbox", os.path.join(self.folder, "outbox"), "--seed", "7", "--resend-wait", "0"]
        for _ in range(100):  # the port may still be held for a moment after a kill
            process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            line = process.stdout.readline()
            if "listening" in line:
                self.process = process
                return
            process.kill()
            process.wait()
            time.sleep(0.1)
        raise SystemExit("nqx-vcloud did not start")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait(timeout=30)


def call(port, operation, body):
    """The service's answer code, or None when no answer arrived (a kill in the middle of an answer
    leaves it cut short: http.client's IncompleteRead, which is no OSError)."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/{operation}", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.loads(answer.read()).get("code")
    except (urllib.error.URLError, http.client.HTTPException, OSError, ValueError):
        return None


def latest_code(folder, target, purpose):
    try:
        with open(os.path.join(folder, "outbox")) as f:
            codes = [line.split()[2] for line in f if line.split()[:2] == [target, purpose]]
    except OSError:
        return None
    return codes[-1] if codes else None


class Client(threading.Thread):
    """Signs up its accounts, binds a token to each, sends its action log and a feedback; retries
    every step until the service answers it (a step whose answer was lost is asked again)."""

    def __init__(self, index, port, folder, stop_at):
        super().__init__()
        self.index, self.port, self.folder, self.stop_at = index, port, folder, stop_at
        self.acknowledged = []  # (kind, key) answered with success
        self.retries = 0
        self.failure = None

    def ask(self, operation, body, done=(0,)):
        while time.monotonic() < self.stop_at:
            code = call(self.port, operation, body)
            if code in done:
                return code
            self.retries += 1
            time.sleep(0.05)
        raise TimeoutError(f"{operation} never answered {done}: {body}")

    def with_code(self, account, purpose, operation, body, done):
        """A step that needs a check code: the code is asked again when the service lost it."""
        while time.monotonic() < self.stop_at:
            sent = self.ask("code/send", {"email": "", "mobile": account, "purpose": purpose}, done=(0, *done))
            if sent != 0:
                return sent  # the step was carried out before (its answer was lost)
            code = latest_code(self.folder, account, purpose)
            answer = call(self.port, operation, dict(body, code=code or ""))
            if answer == 0 or answer in done:
                return answer
            self.retries += 1
        raise TimeoutError(f"{operation} for {account} never went through")

    def run(self):
        try:
            for i in range(ACCOUNTS_PER_CLIENT):
                account = f"139{self.index:02d}{i:06d}"
                serial = f"SWEEP{self.index:02d}{i:09d}"
                mcode = f"{self.index:02d}{i:06d}".ljust(64, "a")
                # Sign-up: an account that exists already was made by an earlier try.
                self.with_code(account, "register", "account/register-mobile",
                               {"account": account, "password": "secret1", "mcode": mcode}, done=(17,))
                self.acknowledged.append(("account", account))
                # Binding: a token bound to this account already was bound by an earlier try.
                answer = self.with_code(account, "bind", "token/bind",
                                        {"serial": serial, "account": account, "password": "secret1",
                                         "mcode": mcode, "picture": ""}, done=())
                if answer == 0:
                    self.acknowledged.append(("binding", serial))
                actions = f"{i + 1:08x}" + "00" * 8
                self.ask("client/heartbeat", {"mcode": mcode, "version": "1.0.0.1", "actions": actions})
                self.acknowledged.append(("upload", mcode))
                self.ask("feedback", {"serial": serial, "clientVersion": "1.0.0.1", "firmware": "1.02.003",
                                      "extra": account, "site": "https://www.example.com", "browser": "IE",
                                      "system": "x64", "osName": "Windows"})
                self.acknowledged.append(("feedback", account))
        except Exception as e:  # reported by the main thread
            self.failure = e


def check_state(folder, acknowledged):
    db = sqlite3.connect(os.path.join(folder, "cloud.db"))
    problems = []
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    if integrity != "ok":
        problems.append(f"integrity check: {integrity}")
    queries = {
        "account": "SELECT 1 FROM accounts WHERE mobile = ?",
        "binding": "SELECT 1 FROM bindings WHERE serial = ?",
        "upload": "SELECT 1 FROM uploads WHERE mcode = ?",
        "feedback": "SELECT 1 FROM feedback WHERE extra = ?",
    }
    for kind, key in acknowledged:
        if db.execute(queries[kind], (key,)).fetchone() is None:
            problems.append(f"lost {kind} {key}")
    db.close()
    return problems


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.SystemRandom().randrange(1 << 31)
    print(f"kill sweep: seed {seed} (repeat with: {sys.argv[0]} {sys.argv[1]} {seed})", flush=True)
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        server = Server(sys.argv[1], folder, free_port())
        server.start()
        stop_at = time.monotonic() + DEADLINE
        clients = [Client(c, server.port, folder, stop_at) for c in range(CLIENTS)]
        for client in clients:
            client.start()
        kill_times = []
        for _ in range(KILLS):
            pause = rng.uniform(0.05, 0.8)
            time.sleep(pause)
            if not any(client.is_alive() for client in clients):
                break
            server.kill()
            kill_times.append(round(pause, 3))
            time.sleep(rng.uniform(0.0, 0.3))  # down for a moment: clients meet refused connections
            server.start()
        for client in clients:
            client.join()
        server.stop()
        acknowledged = [entry for client in clients for entry in client.acknowledged]
        failures = [f"client {c.index}: {c.failure}" for c in clients if c.failure]
        problems = failures + check_state(folder, acknowledged)
        # The state still serves: a restarted service knows the accounts.
        server.start()
        for kind, key in acknowledged:
            if kind == "account" and call(server.port, "account/exists", {"account": key}) != 0:
                problems.append(f"account {key} unknown after the restart")
        server.stop()
        print(f"kills after {kill_times} s; {len(acknowledged)} operations answered with success, "
              f"{sum(c.retries for c in clients)} retries; {len(problems)} problems")
        for problem in problems:
            print("  " + problem)
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
