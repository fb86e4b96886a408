import { createServer, type IncomingHttpHeaders } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface RecordedSupportRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  /** The body exactly as it arrived. */
  body: string;
}

export interface SupportReply {
  status: number;
  /** A JSON value, or a text sent as it is. */
  body: unknown;
  contentType?: string;
}

export interface FakeSupportService {
  url: string;
  requests: RecordedSupportRequest[];
  /** The reply to the next submissions, in order; the last one repeats. */
  replyWith(...replies: SupportReply[]): void;
  close(): Promise<void>;
}

/** A loopback stand-in for the maker's support service that records every request it gets. */
export async function startSupportService(first: SupportReply = { status: 200, body: { ok: true } }): Promise<FakeSupportService> {
  const requests: RecordedSupportRequest[] = [];
  let replies: SupportReply[] = [first];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      requests.push({
        method: req.method ?? '',
        path: new URL(req.url ?? '/', 'http://127.0.0.1').pathname,
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      });
      const reply = replies.length > 1 ? replies.shift()! : replies[0];
      const isText = typeof reply.body === 'string';
      res.writeHead(reply.status, { 'Content-Type': reply.contentType ?? (isText ? 'text/plain' : 'application/json') });
      res.end(isText ? (reply.body as string) : JSON.stringify(reply.body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    replyWith(...next) {
      replies = next;
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
