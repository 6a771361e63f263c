#!/usr/bin/env python3
"""netdelay.py NETNS DELAY_MS MAX_SECONDS HOST_DEV NS_DEV NET

A slow network on one machine, for bench/speed_bench.sh: the kernel here has
no netem, so packets are carried between two TUN devices by this process,
each DELAY_MS after it read it.

HOST_DEV is made in the current network namespace with address NET+1/30,
NS_DEV inside the namespace NETNS (which the caller made with `ip netns add`)
with NET+2/30; NET is the /30's first address, e.g. 10.213.7.0. Every IP
packet read from one device is written to the other DELAY_MS later, in
order, so a round trip between the two takes 2 x DELAY_MS. Prints "ready"
once both devices are up, and exits after MAX_SECONDS or on SIGTERM; the
devices go away with it (and NS_DEV with the namespace). Needs root and
/dev/net/tun. Carries only what is sent between the two addresses.
"""
import collections
import ctypes
import fcntl
import ipaddress
import os
import select
import signal
import struct
import subprocess
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
CLONE_NEWNET = 0x40000000


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    os.set_blocking(fd, False)
    return fd


def bring_up(dev, address):
    subprocess.run(["ip", "addr", "add", address + "/30", "dev", dev], check=True)
    subprocess.run(["ip", "link", "set", dev, "mtu", "1500", "up"], check=True)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    netns, delay_ms, max_seconds, host_dev, ns_dev, net = sys.argv[1:]
    delay = float(delay_ms) / 1000.0
    deadline = time.monotonic() + float(max_seconds)
    first = ipaddress.IPv4Address(net)
    host_addr, ns_addr = str(first + 1), str(first + 2)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))

    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    home = os.open("/proc/self/ns/net", os.O_RDONLY)
    away = os.open("/var/run/netns/" + netns, os.O_RDONLY)
    host_fd = open_tun(host_dev)
    bring_up(host_dev, host_addr)
    if libc.setns(away, CLONE_NEWNET) != 0:
        sys.exit("setns into %s failed: errno %d" % (netns, ctypes.get_errno()))
    ns_fd = open_tun(ns_dev)
    bring_up(ns_dev, ns_addr)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if libc.setns(home, CLONE_NEWNET) != 0:
        sys.exit("setns back failed: errno %d" % ctypes.get_errno())
    print("ready", flush=True)

    # Packets on their way TO each device, with the time they are due.
    waiting = {host_fd: collections.deque(), ns_fd: collections.deque()}
    other = {host_fd: ns_fd, ns_fd: host_fd}
    carried = 0
    while True:
        now = time.monotonic()
        if now >= deadline or stop:
            break
        due = min([q[0][0] for q in waiting.values() if q] or [now + 0.5])
        try:
            readable, _, _ = select.select([host_fd, ns_fd], [], [], max(0.0, min(due, deadline) - now))
        except InterruptedError:
            continue
        now = time.monotonic()
        for fd in readable:
            for _ in range(256):
                try:
                    packet = os.read(fd, 65535)
                except BlockingIOError:
                    break
                waiting[other[fd]].append((now + delay, packet))
                carried += 1
        for fd, queue in waiting.items():
            while queue and queue[0][0] <= now:
                try:
                    os.write(fd, queue.popleft()[1])
                except OSError:
                    pass  # a full device queue drops the packet, as a real link would
    print("packets", carried, flush=True)


if __name__ == "__main__":
    main()
