#!/usr/bin/python3
"""h2load_server.py ROOT CERT KEY LOG [BASE_MS PER_REQUEST_MS MAX_SECONDS]

A server that slows down under load, for the h2load part of
bench/speed_bench.sh: it serves the files below ROOT over HTTPS with HTTP/2
only (ALPN "h2") on 127.0.0.1, on a free port, and holds each answer back
by BASE_MS + PER_REQUEST_MS x the requests in progress at the server when
the request arrived, itself included (defaults 10 and 2: one request alone
waits 12 ms, one among 50 waits 110 ms). It announces
SETTINGS_MAX_CONCURRENT_STREAMS 128, so that the client's own limit is
the one that counts.

Prints "ready https://127.0.0.1:PORT/" once it listens. Every answer adds a
line to LOG, written when its last byte has been handed to the connection:

    STATUS METHOD PATH ARRIVED IN_FLIGHT DELAY_MS ANSWER_MS

STATUS is the HTTP status, or "reset" when the client reset the stream
first (the first three fields are those of the bench's nginx log);
ARRIVED is seconds since the server started; IN_FLIGHT the requests in
progress when it arrived, itself included; DELAY_MS the delay it applied;
ANSWER_MS the time from its arrival to its answer's last byte handed over. Exits after MAX_SECONDS (default 600) or on SIGTERM, printing
"requests N" (the requests it received).

Needs Debian's python3-h2 (run it with /usr/bin/python3).
"""
import asyncio
import mimetypes
import os
import signal
import ssl
import sys
import urllib.parse

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings

TYPES = {
    ".htm": "text/html",
    ".html": "text/html",
    ".css": "text/css",
    ".js": "text/javascript",
    ".txt": "text/plain",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
}


class Server:
    def __init__(self, root, log, base, per_request):
        self.root = os.path.realpath(root)
        self.log = log
        self.base = base
        self.per_request = per_request
        self.in_flight = 0
        self.requests = 0
        self.started = asyncio.get_running_loop().time()

    def lookup(self, raw_path):
        """(status, body, content type) of the file a request's path names."""
        path = urllib.parse.unquote_to_bytes(raw_path.split(b"?", 1)[0].split(b"#", 1)[0])
        name = os.path.realpath(os.path.join(self.root, os.fsdecode(path).lstrip("/")))
        if name != self.root and not name.startswith(self.root + os.sep):
            return 404, b"", "text/plain"
        if os.path.isdir(name):
            name = os.path.join(name, "index.htm")
        try:
            with open(name, "rb") as f:
                body = f.read()
        except OSError:
            return 404, b"", "text/plain"
        kind = TYPES.get(os.path.splitext(name)[1].lower())
        if kind is None:
            kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
        return 200, body, kind

    def write_log(self, status, method, path, arrived, in_flight, delay, answered):
        self.log.write(
            "%s %s %s %.6f %d %.3f %.3f\n"
            % (
                status,
                method.decode("latin-1") or "-",
                path.decode("latin-1").replace(" ", "%20") or "-",
                arrived - self.started,
                in_flight,
                delay * 1000,
                (answered - arrived) * 1000,
            )
        )


class Connection(asyncio.Protocol):
    def __init__(self, server):
        self.server = server
        self.transport = None
        self.h2 = None
        self.answers = {}  # stream id -> the task answering it
        self.room = {}  # stream id -> a future set when it may send again

    def connection_made(self, transport):
        self.transport = transport
        if transport.get_extra_info("ssl_object").selected_alpn_protocol() != "h2":
            transport.close()
            return
        config = h2.config.H2Configuration(client_side=False, header_encoding=None)
        self.h2 = h2.connection.H2Connection(config=config)
        self.h2.local_settings = h2.settings.Settings(
            client=False,
            initial_values={h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 128},
        )
        self.h2.initiate_connection()
        self.flush()

    def connection_lost(self, exc):
        for task in list(self.answers.values()):
            task.cancel()
        self.wake_all()

    def flush(self):
        data = self.h2.data_to_send()
        if data and not self.transport.is_closing():
            self.transport.write(data)

    def data_received(self, data):
        if self.h2 is None:
            return
        try:
            events = self.h2.receive_data(data)
        except h2.exceptions.ProtocolError:
            self.flush()
            self.transport.close()
            return
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                headers = dict(event.headers)
                task = asyncio.get_running_loop().create_task(
                    self.answer(event.stream_id, headers.get(b":method", b"GET"), headers.get(b":path", b"/"))
                )
                self.answers[event.stream_id] = task
            elif isinstance(event, h2.events.DataReceived):
                self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamReset):
                task = self.answers.get(event.stream_id)
                if task is not None:
                    task.cancel()
                self.wake(event.stream_id)
            elif isinstance(event, h2.events.WindowUpdated):
                if event.stream_id == 0:
                    self.wake_all()
                else:
                    self.wake(event.stream_id)
            elif isinstance(event, h2.events.ConnectionTerminated):
                self.flush()
                self.transport.close()
                return
        self.flush()

    def wake(self, stream_id):
        waiter = self.room.pop(stream_id, None)
        if waiter is not None and not waiter.done():
            waiter.set_result(None)

    def wake_all(self):
        for stream_id in list(self.room):
            self.wake(stream_id)

    async def answer(self, stream_id, method, path):
        server = self.server
        loop = asyncio.get_running_loop()
        arrived = loop.time()
        server.requests += 1
        server.in_flight += 1
        in_flight = server.in_flight
        delay = server.base + server.per_request * in_flight
        status = "reset"
        try:
            await asyncio.sleep(delay)
            code, body, kind = server.lookup(path)
            if method == b"HEAD":
                body_out = b""
            else:
                body_out = body
            self.h2.send_headers(
                stream_id,
                [
                    (b":status", str(code).encode()),
                    (b"content-type", kind.encode()),
                    (b"content-length", str(len(body)).encode()),
                ],
                end_stream=not body_out,
            )
            self.flush()
            await self.send_body(stream_id, body_out)
            status = str(code)
        except (asyncio.CancelledError, h2.exceptions.StreamClosedError):
            pass
        finally:
            server.in_flight -= 1
            self.answers.pop(stream_id, None)
            server.write_log(status, method, path, arrived, in_flight, delay, loop.time())

    async def send_body(self, stream_id, body):
        sent = 0
        while sent < len(body):
            room = min(self.h2.local_flow_control_window(stream_id), self.h2.max_outbound_frame_size)
            if room <= 0:
                waiter = asyncio.get_running_loop().create_future()
                self.room[stream_id] = waiter
                await waiter
                if self.transport.is_closing():
                    raise asyncio.CancelledError()
                continue
            chunk = body[sent : sent + room]
            sent += len(chunk)
            self.h2.send_data(stream_id, chunk, end_stream=sent >= len(body))
            self.flush()


async def main():
    if len(sys.argv) not in (5, 8):
        sys.exit(__doc__.split("\n\n")[0])
    root, cert, key, log_name = sys.argv[1:5]
    base_ms, per_ms, max_seconds = (float(a) for a in sys.argv[5:8]) if len(sys.argv) == 8 else (10, 2, 600)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    loop.call_later(max_seconds, lambda: stop.done() or stop.set_result(None))
    # A line a request, each handed to the file as it is written, so that
    # the log can be read while the server runs.
    with open(log_name, "w", buffering=1) as log:
        server = Server(root, log, base_ms / 1000, per_ms / 1000)
        listener = await loop.create_server(lambda: Connection(server), "127.0.0.1", 0, ssl=context)
        port = listener.sockets[0].getsockname()[1]
        print("ready https://127.0.0.1:%d/" % port, flush=True)
        await stop
        listener.close()
        print("requests %d" % server.requests, flush=True)


if __name__ == "__main__":
    asyncio.run(main())
