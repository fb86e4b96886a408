import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface FakeUpdateService {
  url: string;
  requests: URL[];
  close(): Promise<void>;
}

/**
 * A loopback stand-in for the maker's update service: answers every metadata
 * request with `reply` as it stands then (a test may change it between checks).
 */
export async function startUpdateService(reply: { status: number; body: unknown }): Promise<FakeUpdateService> {
  const requests: URL[] = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    requests.push(url);
    const body = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
    res.writeHead(reply.status, { 'Content-Type': typeof reply.body === 'string' ? 'text/plain' : 'application/json' });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
