export function normalizeRelativePath(text: string): string {
  return text.replace(/^[/\\]+/, '').replace(/\\/g, '/').replace(/\/+/g, '/');
}

export function pathSegments(text: string): string[] {
  return normalizeRelativePath(text)
    .split('/')
    .filter((piece) => piece !== '');
}

/** Joins with "\" when the base already uses it, else "/", one separator between pieces. */
export function joinPath(base: string, ...parts: string[]): string {
  const separator = base.includes('\\') ? '\\' : '/';
  const pieces = [
    base.replace(/[/\\]+$/, ''),
    ...parts.map((part) => part.replace(/^[/\\]+|[/\\]+$/g, '').replace(/[/\\]+/g, separator)),
  ];
  return pieces.filter((piece) => piece !== '').join(separator);
}

/** Comparison key: two paths are the same place when their keys are equal. */
export function pathKey(text: string): string {
  return text.replace(/\\/g, '/').replace(/\/+/g, '/').replace(/\/$/, '').toLowerCase();
}

export function toFileUrl(path: string): string {
  let forward = path.replace(/\\/g, '/');
  if (!forward.startsWith('/')) forward = `/${forward}`;
  return encodeURI(`file://${forward}`);
}
