import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { DIST_DIR } from './browser';

/** The specs drive the built page; say so clearly when it was not built. */
export function requireBuiltPage(): void {
  if (!existsSync(join(DIST_DIR, 'index.html'))) {
    throw new Error(`No built page in ${DIST_DIR}: run "npm run build" first.`);
  }
}
