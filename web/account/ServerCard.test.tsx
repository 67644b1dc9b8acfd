// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { initialServerState, ServerAddressError, type ServerState } from '../cloud';
import { createWorkspaceStore } from '../model/workspaceStore';
import { loadLocale } from '../i18n';
import { AccountPanel } from './AccountPanel';
import { ServerCard, type ServerCloud } from './ServerCard';
import { testCloud, workspaceWith } from './testCloud';

const URL = 'https://127.0.0.1:41443';
const FP_OLD = Array.from({ length: 32 }, () => 'AA').join(':');
const FP_NEW = Array.from({ length: 32 }, () => 'BB').join(':');

beforeAll(async () => {
  await Promise.all([loadLocale('en'), loadLocale('zh-CN')]);
});
afterEach(cleanup);

function serverCloud(): ServerCloud & { [K in keyof ServerCloud]: ReturnType<typeof vi.fn> } {
  return {
    chooseServer: vi.fn(async () => initialServerState),
    confirmServerCertificate: vi.fn(async () => initialServerState),
    lookUpServer: vi.fn(async () => undefined),
  };
}

function card(server: Partial<ServerState>, locale = 'en') {
  const cloud = serverCloud();
  render(<ServerCard cloud={cloud} server={{ ...initialServerState, ...server }} locale={locale} />);
  return { cloud, card: screen.getByTestId('server-card'), user: userEvent.setup() };
}

describe('the server card says what the program found', () => {
  it.each([
    [
      'none',
      { status: 'none' },
      'en',
      ['No cloud server is set up.', 'The program looks again every minute'],
    ],
    [
      'silent',
      { status: 'unreachable', url: URL, problem: 'silent' },
      'en',
      [`The server at ${URL} does not answer.`, 'The program looks again every minute'],
    ],
    [
      'foreign',
      { status: 'unreachable', url: URL, problem: 'foreign' },
      'en',
      [`The server at ${URL} did not answer as a Quillora server.`],
    ],
    [
      'silent, zh-CN',
      { status: 'unreachable', url: URL, problem: 'silent' },
      'zh-CN',
      [`位于 ${URL} 的服务器没有响应。`, '程序每分钟'],
    ],
    [
      'found on its own',
      { status: 'unconfirmed', url: URL, source: 'local', fingerprint: FP_NEW, found: true },
      'en',
      [`Found the server at ${URL}.`, 'Compare its SHA-256 fingerprint'],
    ],
    [
      'ready',
      { status: 'ready', url: URL, source: 'setting', version: '1.2.0', confirmed: FP_OLD },
      'en',
      [`Connected to ${URL} (server version 1.2.0).`, 'Confirmed certificate (SHA-256)'],
    ],
  ] as const)('%s', (_name, server, locale, texts) => {
    const { card: shown } = card(server, locale);
    for (const text of texts) expect(shown.textContent).toContain(text);
    // Only while nothing usable is found does the card offer to look again, and say it looks by itself.
    const missing = server.status === 'none' || server.status === 'unreachable';
    expect(within(shown).queryByRole('button', { name: /Check again|重新检查/ }) !== null).toBe(missing);
    expect(shown.textContent?.includes('Connected') && server.status !== 'ready').toBe(false);
  });

  it('names the server that does not answer in its status region, and checks again on request', async () => {
    const { cloud, card: shown, user } = card({ status: 'unreachable', url: URL, problem: 'silent' });
    const status = within(shown).getByRole('status');
    expect(status.textContent).toBe(`The server at ${URL} does not answer.`);
    await user.click(within(shown).getByRole('button', { name: 'Check again' }));
    expect(cloud.lookUpServer).toHaveBeenCalledTimes(1);
  });

  it('drops what the user typed and what went wrong once it finds a server on its own, and words failures in the locale shown', async () => {
    const cloud = serverCloud();
    cloud.chooseServer.mockRejectedValue(new ServerAddressError('notHttps'));
    const none = { ...initialServerState, status: 'none' as const };
    const view = render(<ServerCard cloud={cloud} server={none} locale="en" />);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Server address'), 'http://localhost:41443');
    await user.click(screen.getByRole('button', { name: 'Connect' }));
    expect(screen.getByRole('alert').textContent).toContain('must begin with https://');
    view.rerender(<ServerCard cloud={cloud} server={none} locale="zh-CN" />);
    expect(screen.getByRole('alert').textContent).toContain('https://');
    expect(screen.getByRole('alert').textContent).not.toContain('must begin');

    const found = {
      ...initialServerState,
      status: 'unconfirmed' as const,
      url: URL,
      fingerprint: FP_NEW,
      found: true,
    };
    view.rerender(<ServerCard cloud={cloud} server={found} locale="en" />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByLabelText('Server address')).toHaveProperty('value', URL);
  });

  it('refuses a changed certificate and shows both fingerprints only when the user asks to review it', async () => {
    const {
      cloud,
      card: shown,
      user,
    } = card({ status: 'changed', url: URL, fingerprint: FP_NEW, confirmed: FP_OLD });
    expect(within(shown).getByRole('alert').textContent).toContain('is no longer the one you confirmed');
    expect(within(shown).queryByTestId('server-fingerprint')).toBeNull();
    expect(within(shown).queryByRole('button', { name: 'Check again' })).toBeNull();
    await user.click(within(shown).getByRole('button', { name: 'Review the new certificate' }));
    expect(within(shown).getByTestId('server-fingerprint').textContent).toBe(FP_NEW);
    expect(shown.textContent).toContain(FP_OLD.slice(0, 11));
    await user.click(
      within(shown).getByRole('button', { name: 'The fingerprints match: trust this certificate' }),
    );
    expect(cloud.confirmServerCertificate).toHaveBeenCalledWith(FP_NEW);
  });
});

describe('after a sign-out the user did not ask for', () => {
  function panel(
    signedOut: NonNullable<Parameters<ReturnType<typeof testCloud>['publish']>[0]['signedOut']>,
  ) {
    const cloud = testCloud({
      error: signedOut.reason === 'rejected' ? 'auth' : null,
      signedOut,
      server: { ...initialServerState, status: 'ready', url: URL, version: '1.2.0' },
    });
    const store = createWorkspaceStore(workspaceWith(), () => undefined);
    render(<AccountPanel cloud={cloud} store={store} locale="en" hidePeriod today="2026-03-10" />);
    return { cloud, user: userEvent.setup() };
  }

  it.each([
    ['serverChanged', 'Choosing another server signed you out of ada@example.com.'],
    ['rejected', 'The server no longer accepts the sign-in of ada@example.com, so you were signed out.'],
  ] as const)(
    '%s: says who was signed out, that the data stays, and offers to sign in again',
    async (reason, why) => {
      const { cloud, user } = panel({
        reason,
        userId: '3fa85f64-5717-4562-b3fc-2c963f66afa6',
        email: 'ada@example.com',
      });
      const notice = screen.getByTestId('signed-out-notice');
      expect(notice.textContent).toContain(why);
      expect(notice.textContent).toContain('Your data stays on this computer under this account');
      // The notice says it better than the bare sign-in failure would.
      expect(screen.queryByText('Sign-in failed. Check your credentials or sign in again.')).toBeNull();

      await user.click(within(notice).getByRole('button', { name: 'Sign in again' }));
      expect(screen.getByLabelText('Email')).toHaveProperty('value', 'ada@example.com');
      expect(document.activeElement).toBe(screen.getByLabelText('Password'));
      await user.keyboard('correct horse');
      await user.click(screen.getByRole('button', { name: 'Sign in' }));
      expect(cloud.login).toHaveBeenCalledWith('ada@example.com', 'correct horse');
    },
  );

  it('names an account without a visible address by its player id', () => {
    panel({ reason: 'serverChanged', userId: '3fa85f64-5717-4562-b3fc-2c963f66afa6', email: '' });
    expect(screen.getByTestId('signed-out-notice').textContent).toContain('signed you out of #QL-3FA85F64.');
  });
});
