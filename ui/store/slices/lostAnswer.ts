import type { LocalChange } from '../bootstrapKeeper';
import type { SliceContext } from '../types';

/**
 * What is stored may differ from what the page shows: a command's answer was
 * lost, so it may have changed what is stored, or not; or a refusal showed the
 * page's view of an add-on older than what is stored. What is stored is read
 * afresh and shown (a change of the command's own stays shown until then).
 * True when the read came.
 */
export function rereadStored(
  { get, keeper }: Pick<SliceContext, 'get' | 'keeper'>,
  { change, silent = true }: { change?: LocalChange; silent?: boolean } = {},
): Promise<boolean> {
  keeper.lost(change);
  return get().loadApp({ silent });
}
