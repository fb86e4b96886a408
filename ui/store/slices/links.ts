import { toErrorMessage } from '../../api/commandClient';
import { BLOCKED_LINK_MESSAGE, isSafeExternalUrl } from '../../rules/links';
import { texts } from '../texts';
import type { LinkActions, SliceContext } from '../types';

/** Opening links, local files and folders through the native side. */
export function createLinksSlice({ deps }: SliceContext): LinkActions {
  const { client, notify } = deps;
  return {
    async openExternal(url) {
      if (!isSafeExternalUrl(url)) {
        notify.error(BLOCKED_LINK_MESSAGE);
        return;
      }
      try {
        await client.openExternal(url.trim());
      } catch (error) {
        notify.error(toErrorMessage(error, texts.openExternalFailed));
      }
    },

    async openLocalPath(path) {
      try {
        await client.openLocalPath(path);
      } catch (error) {
        notify.error(toErrorMessage(error, texts.openLocalFailed));
      }
    },

    async revealPath(path) {
      try {
        await client.revealPath(path);
      } catch (error) {
        notify.error(toErrorMessage(error, texts.revealFailed));
      }
    },
  };
}
