// What the front-end benches share: the paths, the run count, a built page,
// the size of its script module, Debian's Chromium and a static server of ui/dist.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const ui = join(root, 'ui');
export const dist = join(ui, 'dist');

/** `--runs N` from the command line (else `fallback`), and the arguments left over. */
export function runArguments(fallback) {
  const args = process.argv.slice(2);
  const runsAt = args.indexOf('--runs');
  const runs = runsAt >= 0 ? Number(args[runsAt + 1]) : fallback;
  const rest = args.filter((arg, i) => !arg.startsWith('--') && (runsAt < 0 || i !== runsAt + 1));
  return { runs, rest };
}

/** Builds ui/dist when it is missing; exits on a failed build. */
export function ensureBuilt() {
  if (existsSync(join(dist, 'index.html'))) return;
  const built = spawnSync('npm', ['run', 'build'], { cwd: ui, stdio: 'inherit' });
  if (built.status !== 0) process.exit(1);
}

/** The page's script files and module script tags, and the first file's size raw and compressed. */
export function scriptModule() {
  const scripts = readdirSync(join(dist, 'assets')).filter((name) => name.endsWith('.js'));
  // The index page's inline theme script is not a module.
  const moduleTags = readFileSync(join(dist, 'index.html'), 'utf8').match(/<script\b[^>]*type="module"/g)?.length ?? 0;
  const bytes = scripts.length > 0 ? readFileSync(join(dist, 'assets', scripts[0])) : Buffer.alloc(0);
  return {
    scripts,
    moduleTags,
    bytes: bytes.length,
    gzip: gzipSync(bytes, { level: 9 }).length,
    brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
  };
}

/** playwright-core from ui/node_modules. */
export async function loadChromium() {
  return (await import(pathToFileURL(join(ui, 'node_modules', 'playwright-core', 'index.mjs')).href)).chromium;
}

/** A fresh headless Debian Chromium with its own profile; `close()` also removes the profile. */
export async function launchChromium(chromium, viewport) {
  const profile = mkdtempSync(join(tmpdir(), 'velkin-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Serves ui/dist on loopback (unknown paths get index.html). */
export async function serveDist() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    let file = resolve(dist, `.${path}`);
    if (!file.startsWith(dist) || !existsSync(file) || path === '/') file = join(dist, 'index.html');
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}
