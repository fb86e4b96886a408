// The update dialog against the real native side: the test bridge trusts a
// key made here (VELKIN_UPDATE_PUBKEY) and installs over a copy of a program
// (VELKIN_UPDATE_TARGET). The fake service signs its package the way our
// release signing does: a minisign pre-hashed signature whose trusted comment
// names the version.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openBrowser, type BrowserSession } from './support/browser';
import { requireBuiltPage } from './support/build';
import { DEVSERVER, startDevserver, type Devserver } from './support/devserver';

function minisignPair() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x as string, 'base64url');
  const keyId = randomBytes(8);
  const keyLine = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const publicFile = `untrusted comment: minisign public key\n${keyLine}\n`;
  const signFile = (data: Buffer, trusted: string) => {
    const signature = sign(null, createHash('blake2b512').update(data).digest(), privateKey);
    const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
    const line = Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64');
    return `untrusted comment: signature\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
  };
  return { publicKeyBase64: Buffer.from(publicFile).toString('base64'), signFile };
}

describe.skipIf(!DEVSERVER)('the app update against the native side', () => {
  let service: Server | undefined;
  let server: Devserver | undefined;
  let browser: BrowserSession | undefined;
  let scratch: string | undefined;

  afterEach(async () => {
    await browser?.close();
    await server?.stop();
    service?.closeAllConnections();
    await new Promise<void>((resolve) => (service ? service.close(() => resolve()) : resolve()));
    if (scratch) rmSync(scratch, { recursive: true, force: true });
    browser = server = service = scratch = undefined;
  });

  it('checks, downloads with progress, installs and replaces the target', async () => {
    requireBuiltPage();
    scratch = mkdtempSync(join(tmpdir(), 'velkin-update-'));
    const target = join(scratch, 'velkin');
    writeFileSync(target, 'old build');
    const pkg = randomBytes(2 * 1024 * 1024);
    const keys = minisignPair();
    const requests: string[] = [];

    service = createServer((req, res) => {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      requests.push(url.pathname);
      const base = `http://127.0.0.1:${(service!.address() as AddressInfo).port}`;
      if (url.pathname === '/api/update') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(
          JSON.stringify({
            latestVersion: '1.2.0',
            minimumSupportedVersion: '1.0.0',
            releaseNotes: 'Signed build.',
            releaseTag: 'v1.2.0',
            releaseUrl: `${base}/releases/v1.2.0`,
            channel: 'stable',
            status: 'update-available',
          }),
        );
      } else if (url.pathname.startsWith('/api/update/')) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(
          JSON.stringify({
            version: '1.2.0',
            url: `${base}/pkg`,
            signature: Buffer.from(keys.signFile(pkg, 'timestamp:1 file:velkin version:1.2.0')).toString('base64'),
          }),
        );
      } else if (url.pathname === '/pkg') {
        // Slow pieces, so the page shows the download's progress.
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(pkg.length) });
        const piece = pkg.length / 16;
        let sent = 0;
        const timer = setInterval(() => {
          res.write(pkg.subarray(sent, sent + piece));
          sent += piece;
          if (sent >= pkg.length) {
            clearInterval(timer);
            res.end();
          }
        }, 120);
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise<void>((resolve) => service!.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${(service.address() as AddressInfo).port}`;

    server = await startDevserver({
      TAURI_UPDATE_BASE_URL: base,
      SUPPORT_API_BASE_URL: base,
      VELKIN_UPDATE_PUBKEY: keys.publicKeyBase64,
      VELKIN_UPDATE_TARGET: target,
    });
    browser = await openBrowser();
    const page = browser.page;
    await page.goto(server.url);

    await page.getByText('A newer app build is ready').waitFor({ timeout: 30_000 });
    expect(requests).toContain('/api/update');
    await page.getByRole('button', { name: 'Update' }).click();

    const progress = page.getByTestId('app-update-progress-text');
    await progress.waitFor({ timeout: 15_000 });
    // "Preparing update…" until the first progress event arrives.
    await page.waitForFunction(
      () => /\d/.test(document.querySelector('[data-testid="app-update-progress-text"]')?.textContent ?? ''),
      undefined,
      { timeout: 15_000 },
    );

    // A download that reaches "ready-to-restart" is installed at once.
    const deadline = Date.now() + 30_000;
    while (readFileSync(target).equals(Buffer.from('old build')) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    expect(readFileSync(target).equals(pkg)).toBe(true);
    expect(readFileSync(`${target}.previous`, 'utf8')).toBe('old build');
    expect(requests.filter((p) => p === '/pkg')).toHaveLength(1);
  });
});
