#!/usr/bin/env python3
"""A TCP relay in front of a test server, for tests of a server that stops
answering: stopping this process (SIGSTOP) freezes every connection through
it, and new ones too, without stopping the server other tests share.

Usage: relay.py HOST PORT. Prints "PORT n" once it listens and "connection
closed" on its error output whenever a relayed connection has ended, and
"relayed n MB" as the bytes pass; ends when its standard input closes.
"""
import asyncio
import sys


relayed = 0


async def pipe(reader, writer):
    global relayed
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
            before = relayed
            relayed += len(data)
            if relayed // 1000000 != before // 1000000:
                print('relayed %d MB' % (relayed // 1000000), file=sys.stderr, flush=True)
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except OSError:
            pass


async def main(host, port):
    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))
        # Told on the error output, which the test reads.
        print('connection closed', file=sys.stderr, flush=True)

    server = await asyncio.start_server(relay, '127.0.0.1', 0)
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    # Ends when the test closes the input.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == '__main__':
    asyncio.run(main(sys.argv[1], int(sys.argv[2])))
