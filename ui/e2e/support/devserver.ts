import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const DEVSERVER = process.env.VELKIN_DEVSERVER ?? '';

export interface Devserver {
  url: string;
  /** The temporary home the native side sees (HOME, XDG folders, TMPDIR). */
  home: string;
  /** HOME and the XDG folders as the native side sees them: another program given these shares its state. */
  homeEnv: Record<string, string>;
  dataDir: string;
  output(): string;
  stop(): Promise<void>;
}

const READY_LINE = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/;

/**
 * Starts the test bridge with a home of its own, so the native side never
 * touches the real one. Service addresses must point at loopback servers.
 */
export async function startDevserver(env: Record<string, string>): Promise<Devserver> {
  if (!existsSync(DEVSERVER)) throw new Error(`VELKIN_DEVSERVER points at ${DEVSERVER}, which does not exist.`);
  const home = mkdtempSync(join(tmpdir(), 'velkin-home-'));
  const dirs = {
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    TMPDIR: join(home, 'tmp'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  const child: ChildProcessWithoutNullStreams = spawn(DEVSERVER, ['--port', '0'], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: home,
      ...dirs,
      ...env,
    },
    stdio: 'pipe',
  });
  let output = '';
  // Decoded across chunks: a name's UTF-8 character may be split between two reads.
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk: string) => {
    output += chunk;
  });
  const url = await new Promise<string>((resolve, reject) => {
    let stdout = '';
    const timer = setTimeout(() => reject(new Error(`devserver did not report ready within 20 s:\n${stdout}${output}`)), 20_000);
    child.stdout.on('data', (chunk: Buffer) => {
      stdout += chunk.toString();
      const match = READY_LINE.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devserver exited with ${code} before it was ready:\n${stdout}${output}`));
    });
  });
  return {
    url,
    home,
    homeEnv: { HOME: home, ...dirs },
    dataDir: join(dirs.XDG_DATA_HOME, 'com.velkin.desktop'),
    output: () => output,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}
