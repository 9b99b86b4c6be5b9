#!/usr/bin/env python3
"""A TCP relay that puts a round trip's delay between its clients and one server, in user space.

Each connection accepted on 127.0.0.1:LISTEN is relayed to 127.0.0.1:TARGET. What the client sends is
handed on half a round trip after it came, and never before a whole round trip after the connection was
accepted (the TCP handshake the loopback does not make); what the server sends goes back half a round
trip after it came. Order and bytes are kept; nothing else of the machine is slowed, unlike a netem delay
on the loopback device. Every accepted connection is counted in COUNT_FILE (one line each), so that a
bench can tell how many connections a side opened.

Usage: delay_relay.py LISTEN_PORT TARGET_PORT RTT_MS [COUNT_FILE]
"""
import asyncio
import sys
import time

CHUNK = 256 * 1024


async def pump(reader, writer, delay, not_before):
    """Copies reader to writer, each chunk `delay` seconds after it arrived (and not before `not_before`)."""
    queue = asyncio.Queue()

    async def take():
        while True:
            data = await reader.read(CHUNK)
            queue.put_nowait((max(time.monotonic(), not_before) + delay, data))
            if not data:
                return

    async def give():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(take(), give())
    except (ConnectionError, OSError):
        pass


async def serve(target, rtt, count_file):
    async def relay(client_reader, client_writer):
        accepted = time.monotonic()
        if count_file:
            with open(count_file, "a") as counts:
                counts.write("connection\n")
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        half = rtt / 2
        await asyncio.gather(pump(client_reader, server_writer, half, accepted + rtt),
                             pump(server_reader, client_writer, half, 0.0))
        for writer in (client_writer, server_writer):
            writer.close()

    return relay


async def main():
    listen, target, rtt_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    count_file = sys.argv[4] if len(sys.argv) > 4 else None
    handler = await serve(target, rtt_ms / 1000.0, count_file)
    server = await asyncio.start_server(handler, "127.0.0.1", listen)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
