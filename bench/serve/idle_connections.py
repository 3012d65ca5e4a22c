#!/usr/bin/env python3
"""Opens N idle connections to 127.0.0.1:PORT, then prints the server's
resident memory (VmRSS of PID, kB) with them all open, and closes them."""
import resource, socket, sys, time

port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 1024), hard))

def rss():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

before = rss()
socks = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    socks.append(s)
time.sleep(1.5)
# Every connection must still be open (no refusal, no close).
alive = 0
for s in socks:
    s.setblocking(False)
    try:
        alive += 0 if s.recv(1) == b"" else 1
    except BlockingIOError:
        alive += 1
print(f"{before} {rss()} {alive}")
for s in socks:
    s.close()
