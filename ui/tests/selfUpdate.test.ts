import { describe, expect, it, vi } from 'vitest';
import { classifyAppUpdate, isSelfUpdateRequired, selfUpdateDialogMode } from '../rules/selfUpdate';
import { makeSnapshot } from './fixtures';

describe('classifyAppUpdate', () => {
  it.each([
    ['1.1.5', '1.2.0', '1.2.0', 'update-available', 'update-required'],
    ['1.1.5', '1.2.0', '1.0.0', 'update-required', 'update-available'],
    ['1.1.5', '1.1.5', '1.0.0', 'update-available', 'no-update'],
    ['1.1.5', 'v1.2', null, 'no-update', 'update-available'],
    ['1.1.5', '1.3.0-beta.2', '', 'no-update', 'update-available'],
    ['01.01.05', '1.1.5', null, 'update-available', 'no-update'],
    ['1.1.5', '1.1.10', null, 'no-update', 'update-available'],
    ['1.1.5', '1.2.0', '1.2.0', 'disabled', 'disabled'],
    ['1.1.5', '1.2.0', '1.2.0', 'failed', 'failed'],
    ['1.1.5', '1.2.0', null, 'ready-to-restart', 'ready-to-restart'],
  ])('current %s, latest %s, minimum %s, native %s -> %s', (currentVersion, latestVersion, minimumSupportedVersion, status, expected) => {
    expect(classifyAppUpdate(makeSnapshot({ currentVersion, latestVersion, minimumSupportedVersion, status }))).toBe(expected);
  });

  it('keeps the native status and writes a console line when a version is missing', () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    expect(classifyAppUpdate(makeSnapshot({ latestVersion: null, status: 'update-available' }))).toBe('update-available');
    expect(classifyAppUpdate(makeSnapshot({ currentVersion: 'dev', status: 'something-else' }))).toBe('something-else');
    expect(debug).toHaveBeenCalledWith('classifyAppUpdate: Missing version info', expect.objectContaining({ current: '1.1.5', latest: undefined }));
  });
});

describe('when the update dialog shows', () => {
  const offer = makeSnapshot({ latestVersion: '1.2.0', minimumSupportedVersion: '1.0.0' });
  const required = makeSnapshot({ latestVersion: '1.2.0', minimumSupportedVersion: '1.2.0' });
  const noOffer = makeSnapshot({ status: 'failed', latestVersion: null, minimumSupportedVersion: null, message: 'Network error: refused' });

  it.each([
    ['nothing held', null, 'update-available', null, false, null],
    ['available update', offer, 'update-available', null, false, 'offer'],
    ['available update, postponed', offer, 'update-available', '1.2.0', false, null],
    ['available update, another version postponed', offer, 'update-available', '1.1.9', false, 'offer'],
    ['required update, postponed', required, 'update-required', '1.2.0', false, 'offer'],
    ['downloading', offer, 'downloading', '1.2.0', false, 'offer'],
    ['ready to restart', offer, 'ready-to-restart', null, false, 'offer'],
    ['checking', offer, 'checking', null, false, null],
    ['no update', offer, 'no-update', null, false, null],
    ['disabled', offer, 'disabled', null, false, null],
    ['silent check failed, nothing offered', noOffer, 'failed', null, false, null],
    ['failed after an offer', { ...offer, status: 'failed' }, 'failed', null, false, 'failure'],
    ['failed after an offer, closed', { ...offer, status: 'failed' }, 'failed', null, true, null],
    ['failed after a postponed offer', { ...offer, status: 'failed' }, 'failed', '1.2.0', false, null],
    ['failed after a required offer that was postponed', { ...required, status: 'failed' }, 'failed', '1.2.0', false, 'failure'],
  ] as const)('%s', (_name, snapshot, status, dismissedVersion, failureClosed, expected) => {
    expect(selfUpdateDialogMode({ snapshot, status, dismissedVersion, failureClosed })).toBe(expected);
  });

  it.each([
    ['update-required', required, true],
    ['update-available', offer, false],
    ['downloading', required, true],
    ['downloading', offer, false],
    // The download reply is a "ready-to-restart" snapshot; a required update stays required.
    ['ready-to-restart', { ...required, status: 'ready-to-restart' }, true],
    ['ready-to-restart', { ...offer, status: 'ready-to-restart' }, false],
    ['failed', required, false],
  ] as const)('forces the update only below the minimum version: %s', (status, snapshot, expected) => {
    expect(isSelfUpdateRequired(status, snapshot)).toBe(expected);
  });
});
