import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { toErrorMessage } from '../api/commandClient';
import {
  GUIDED_INSTALL_REFUSAL,
  isStaleViewRefusal,
  NO_ADOPTABLE_REFUSAL,
  NOT_CONFIGURED_REFUSAL,
  NOT_TRACKED_REFUSAL,
  type AddOnAction,
} from '../rules/refusals';
import { DEVSERVER } from './support/devserver';
import { JOURNEY, publish, useWalk } from './support/walk';

// The page reads what is stored only on refusals it knows word for word
// (rules/refusals.ts). The real native side says each one here, through the
// page's own bridge and the relay, so a change of its words fails this
// rather than silently leaving the page behind.

const MOVE = { id: 'move-transition', repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' };

describe.skipIf(!DEVSERVER)('the refusals that show the page behind, as the native side says them', JOURNEY, () => {
  const current = useWalk('refusal-texts', (_obs, github) => publish(github, MOVE.repo, MOVE.module, MOVE.version));

  /** One command as the page sends it: its reply, or the text the page takes from its refusal. */
  async function invoke(cmd: string, args: Record<string, unknown>): Promise<{ value?: unknown; refusal?: string }> {
    const outcome = await current().page.evaluate(
      async ({ cmd, args }) => {
        try {
          return { value: await window.__VELKIN_INTERNALS__!.invoke(cmd, args) };
        } catch (error) {
          return { error: typeof error === 'string' ? error : { name: (error as Error)?.name, message: (error as Error)?.message } };
        }
      },
      { cmd, args },
    );
    return 'error' in outcome ? { refusal: toErrorMessage(outcome.error, '') } : { value: outcome.value };
  }

  it('each one, met as the page meets it', async () => {
    const said: Record<string, [AddOnAction, string | undefined]> = {};
    await current().page.getByText('No OBS path saved yet').waitFor({ timeout: 60_000 });

    // No folder stored (a reset): the install fails with the reason in its reply.
    const install = (await invoke('install_plugin', { request: { pluginId: MOVE.id } })).value as { success: boolean; code: string; message: string };
    expect(install).toMatchObject({ success: false, code: 'OBS_PATH_INVALID' });
    said.notConfigured = ['install', install.message];
    // No record (removed, or forgotten by a reset), and no outside install to adopt.
    said.notTracked = ['uninstall', (await invoke('uninstall_plugin', { pluginId: MOVE.id })).refusal];
    said.noAdoptable = ['adopt', (await invoke('adopt_installation', { pluginId: MOVE.id })).refusal];

    // Installed again through its vendor installer: a record with no file list.
    const stored = (await invoke('save_obs_path', { path: join(current().obs.root, 'bin', '64bit') })).value as { storedPath: string | null };
    expect(stored.storedPath).not.toBeNull();
    const installer = `${MOVE.module}-${MOVE.version}-windows-installer.exe`;
    const guided = await invoke('install_plugin', {
      request: {
        pluginId: MOVE.id,
        githubAssetName: installer,
        githubAssetUrl: `https://github.com/${MOVE.repo}/releases/download/${MOVE.version}/${installer}`,
      },
    });
    expect(guided.refusal).toBeUndefined();
    expect(current().state().installedPlugins?.[MOVE.id]).toMatchObject({ sourceType: 'external-installer', installedFiles: [] });
    said.guided = ['uninstall', (await invoke('uninstall_plugin', { pluginId: MOVE.id })).refusal];

    expect(said).toEqual({
      notConfigured: ['install', NOT_CONFIGURED_REFUSAL],
      notTracked: ['uninstall', NOT_TRACKED_REFUSAL],
      noAdoptable: ['adopt', NO_ADOPTABLE_REFUSAL],
      guided: ['uninstall', GUIDED_INSTALL_REFUSAL],
    });
    for (const [action, text] of Object.values(said)) expect(isStaleViewRefusal(action, text ?? '')).toBe(true);
  }, 240_000);
});
