import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { crc32 } from 'node:zlib';

/**
 * A loopback stand-in for GitHub: the REST API's release endpoints, the web
 * host's release download links and the asset host they redirect to. The
 * native side reaches it through VELKIN_HOST_OVERRIDES (`hostOverrides`).
 */

export const GITHUB_HOSTS = ['api.github.com', 'github.com', 'objects.githubusercontent.com'] as const;

export interface FakeAsset {
  name: string;
  body: Buffer;
  contentType?: string;
  /**
   * Sends the first 64 KiB at once and then only a trickle, so a download
   * stays running until the client gives up or the test ends.
   */
  stall?: boolean;
  /** Answers the download with this status instead of the body. */
  status?: number;
  /** Answers the download with a redirect to these bytes, written as they are (no header check). */
  location?: Buffer;
  /**
   * Holds the download halfway until the promise settles, then sends the
   * rest: the install stays in its download until the test lets it go. A
   * few bytes now and then keep the client's read from timing out.
   */
  gate?: Promise<void>;
}

export interface FakeRelease {
  tag: string;
  name?: string;
  publishedAt?: string;
  assets: FakeAsset[];
}

export interface FakeRequest {
  method: string;
  path: string;
  userAgent: string;
}

export interface FakeGithub {
  url: string;
  /** `host=base` pairs for VELKIN_HOST_OVERRIDES. */
  hostOverrides: string;
  requests: FakeRequest[];
  /** Serves this release as the repository's latest (and only) one. */
  setRelease(repo: string, release: FakeRelease): void;
  /** The download requests of one asset name so far. */
  downloadsOf(name: string): number;
  close(): Promise<void>;
}

const WEB = 'https://github.com';
const ASSET_HOST = 'https://objects.githubusercontent.com';

/** The length an asset's download announces, and its release lists: a stalled one's is the length it never reaches. */
function assetLength(asset: FakeAsset): number {
  return asset.stall ? Math.max(asset.body.length, 64 * 1024 * 1024) : asset.body.length;
}

// Links carry the tag and the asset's name percent-encoded, as GitHub's do.
function releaseJson(repo: string, release: FakeRelease) {
  const tag = encodeURIComponent(release.tag);
  return {
    tag_name: release.tag,
    name: release.name ?? release.tag,
    html_url: `${WEB}/${repo}/releases/tag/${tag}`,
    published_at: release.publishedAt ?? '2025-02-10T12:00:00Z',
    assets: release.assets.map((asset) => ({
      name: asset.name,
      browser_download_url: `${WEB}/${repo}/releases/download/${tag}/${encodeURIComponent(asset.name)}`,
      content_type: asset.contentType ?? 'application/octet-stream',
      size: assetLength(asset),
    })),
  };
}

function sendJson(res: ServerResponse, status: number, body: unknown) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

export async function startFakeGithub(): Promise<FakeGithub> {
  const releases = new Map<string, FakeRelease>();
  const requests: FakeRequest[] = [];
  const trickles = new Set<NodeJS.Timeout>();
  const sockets = new Set<Socket>();

  const findAsset = (repo: string, tag: string, name: string) => {
    const release = releases.get(repo);
    if (!release || release.tag !== tag) return undefined;
    return release.assets.find((asset) => asset.name === name);
  };

  // Writes a little every `ms` until the connection closes; the stop is returned.
  const trickle = (req: IncomingMessage, res: ServerResponse, ms: number, write: () => void) => {
    const timer = setInterval(write, ms);
    trickles.add(timer);
    const stop = () => {
      clearInterval(timer);
      trickles.delete(timer);
    };
    req.socket.once('close', stop);
    res.once('close', stop);
    return stop;
  };

  const sendAsset = (req: IncomingMessage, res: ServerResponse, asset: FakeAsset) => {
    if (asset.location) {
      const head = 'HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\nLocation: ';
      req.socket.end(Buffer.concat([Buffer.from(head), asset.location, Buffer.from('\r\n\r\n')]));
      return;
    }
    if (asset.status) {
      res.writeHead(asset.status, { 'Content-Type': 'text/plain' });
      res.end('unavailable');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': assetLength(asset) });
    if (asset.gate) {
      sendGated(req, res, asset.body, asset.gate);
      return;
    }
    if (!asset.stall) {
      res.end(asset.body);
      return;
    }
    res.write(Buffer.alloc(64 * 1024, 7));
    // 8 KiB every 100 ms: each read returns soon, so a cancel is seen at once,
    // while the announced 64 MiB would take minutes to arrive.
    trickle(req, res, 100, () => {
      if (!res.destroyed) res.write(Buffer.alloc(8 * 1024, 7));
    });
  };

  const sendGated = (req: IncomingMessage, res: ServerResponse, body: Buffer, gate: Promise<void>) => {
    let sent = Math.floor(body.length / 2);
    res.write(body.subarray(0, sent));
    const stop = trickle(req, res, 2_000, () => {
      if (res.destroyed || sent >= body.length - 1024) return;
      res.write(body.subarray(sent, sent + 16));
      sent += 16;
    });
    void gate.then(() => {
      stop();
      if (!res.destroyed) res.end(body.subarray(sent));
    });
  };

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const path = decodeURIComponent(url.pathname);
    requests.push({ method: req.method ?? 'GET', path, userAgent: String(req.headers['user-agent'] ?? '') });

    let match = /^\/repos\/([^/]+\/[^/]+)\/releases(?:\/(latest|tags\/(.+)))?$/s.exec(path);
    if (match) {
      const [, repo, which, tag] = match;
      const release = releases.get(repo);
      if (!release) return sendJson(res, 404, { message: 'Not Found' });
      if (!which) return sendJson(res, 200, [releaseJson(repo, release)]);
      if (tag !== undefined && tag !== release.tag) return sendJson(res, 404, { message: 'Not Found' });
      return sendJson(res, 200, releaseJson(repo, release));
    }
    // The web host's download link redirects to the asset host, as GitHub's does.
    // A tag or an asset's name may hold any character, a line break too.
    match = /^\/([^/]+\/[^/]+)\/releases\/download\/([^/]+)\/(.+)$/s.exec(path);
    if (match) {
      const [, repo, tag, name] = match;
      if (!findAsset(repo, tag, name)) return sendJson(res, 404, { message: 'Not Found' });
      const target = `${ASSET_HOST}/release-assets/${repo}/${encodeURIComponent(tag)}/${encodeURIComponent(name)}`;
      res.writeHead(302, { Location: target, 'Content-Length': 0 });
      return res.end();
    }
    match = /^\/release-assets\/([^/]+\/[^/]+)\/([^/]+)\/(.+)$/s.exec(path);
    if (match) {
      const [, repo, tag, name] = match;
      const asset = findAsset(repo, tag, name);
      if (!asset) return sendJson(res, 404, { message: 'Not Found' });
      return sendAsset(req, res, asset);
    }
    sendJson(res, 404, { message: 'Not Found' });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const url = `http://127.0.0.1:${port}`;

  return {
    url,
    hostOverrides: GITHUB_HOSTS.map((host) => `${host}=${url}`).join(','),
    requests,
    setRelease(repo, release) {
      releases.set(repo, release);
    },
    downloadsOf(name) {
      return requests.filter((r) => r.path.startsWith('/release-assets/') && r.path.endsWith(`/${name}`)).length;
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const timer of trickles) clearInterval(timer);
        trickles.clear();
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

/**
 * A ZIP archive of the given files, stored without compression (our
 * extractor reads both; stored entries keep small fixtures above the size
 * the release rules call "very small"). Names use "/" and folders are implied;
 * a name given as bytes is written as it is, whatever its flag says.
 */
export function zipArchive(files: Record<string, string | Buffer> | Array<[string | Buffer, string | Buffer]>): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  const entries = Array.isArray(files) ? files : Object.entries(files);
  for (const [name, content] of entries) {
    const data = typeof content === 'string' ? Buffer.from(content) : content;
    const nameBytes = typeof name === 'string' ? Buffer.from(name, 'utf8') : name;
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4); // version needed
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt32LE(0, 10); // time and date
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4); // made by
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(0, 10);
    central.writeUInt32LE(0, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const centralSize = centrals.reduce((sum, part) => sum + part.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  const count = entries.length;
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(centralSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

/** Bytes that do not shrink much, standing in for a plugin module. */
export function fakeBinary(seed: string, size = 48 * 1024): Buffer {
  const out = Buffer.alloc(size);
  let state = crc32(seed) || 1;
  for (let i = 0; i < size; i += 1) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    out[i] = state & 0xff;
  }
  return out;
}
