// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { expectTabsNamePanels, expectTabsRoveWithArrows } from '../../testing/tabs';
import { feedbackMembers, type FeedbackTransport } from './feedbackClient';
import { FeedbackPanel } from './FeedbackPanel';

afterEach(cleanup);

const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';

/** A transport that answers by path and records every request. */
function fakeBackend() {
  const calls: Array<{ path: string; options?: Record<string, unknown> }> = [];
  const followups: unknown[] = [{ id: 'f1', sender_role: 'maker', message: 'Which version?' }];
  const transport: FeedbackTransport = {
    userId: () => USER,
    request: vi.fn(async (path: string, options?: Record<string, unknown>) => {
      calls.push({ path, options });
      if (path.endsWith('list_question_wall'))
        return [
          {
            id: 'q1',
            description: 'Sync stuck',
            reply: 'Fixed',
            category: 'sync',
            mine: true,
            reply_seen_at: null,
            replied_version: '1.1.2',
          },
          { id: 'q2', description: 'Not answered', reply: '', mine: false },
          'junk',
        ];
      if (path.startsWith('/rest/v1/bug_reports?'))
        return [{ id: 'r1', description: 'Crash on start', category: 'crash' }];
      if (path.startsWith('/rest/v1/bug_report_followups?')) return followups;
      if (path === '/rest/v1/bug_report_followups') {
        followups.push({
          id: 'f2',
          sender_role: 'user',
          message: (options!.body as { message: string }).message,
        });
        return [{}];
      }
      return [{}];
    }) as FeedbackTransport['request'],
  };
  return { transport, calls };
}

// A line of a report's thread by its whole text: the message is isolated from its sender's name.
const threadLine = (text: string) => (_: string, element: Element | null) =>
  element?.tagName === 'LI' && element.textContent === text;

describe('feedback panel', () => {
  it('guests see the sign-in texts and nothing is requested', async () => {
    const { transport } = fakeBackend();
    render(
      <FeedbackPanel
        locale="en"
        members={feedbackMembers(transport)}
        userId={null}
        signedOutText="Sign in first."
      />,
    );
    expect(screen.getByText('Sign in first.')).toBeTruthy();
    await userEvent.setup().click(screen.getByRole('tab', { name: 'Bug Report' }));
    expect(screen.getByText('Sign in required to submit reports')).toBeTruthy();
    expect(transport.request).not.toHaveBeenCalled();
  });

  it.each([
    { case: 'signed in', userId: USER },
    { case: 'signed out', userId: null },
  ])('each tab names the panel it shows, $case', async ({ userId }) => {
    const { transport } = fakeBackend();
    render(
      <FeedbackPanel locale="en" members={feedbackMembers(transport)} userId={userId} signedOutText="" />,
    );
    await expectTabsNamePanels(userEvent.setup(), screen.getByRole('tablist'), document.body);
  });

  it('keeps only tabs in its tab list, moved among with the arrow keys, and Refresh beside it', async () => {
    const { transport } = fakeBackend();
    render(<FeedbackPanel locale="en" members={feedbackMembers(transport)} userId={USER} signedOutText="" />);
    const tablist = screen.getByRole('tablist');
    expect([...tablist.children].map((child) => child.getAttribute('role'))).toEqual(['tab', 'tab']);
    expect(tablist.contains(screen.getByRole('button', { name: 'Refresh' }))).toBe(false);
    await expectTabsRoveWithArrows(userEvent.setup(), tablist);
  });

  it('loads the wall with the unread mark, and marks a reply seen', async () => {
    const { transport, calls } = fakeBackend();
    render(<FeedbackPanel locale="en" members={feedbackMembers(transport)} userId={USER} signedOutText="" />);
    expect(await screen.findByText('Sync stuck')).toBeTruthy();
    expect(screen.queryByText('Not answered')).toBeNull();
    expect(screen.getByLabelText('unread')).toBeTruthy();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Mark seen' }));
    await waitFor(() => expect(screen.queryByLabelText('unread')).toBeNull());
    expect(calls.at(-1)).toMatchObject({
      path: '/rest/v1/rpc/mark_question_reply_seen',
      options: { body: { p_id: 'q1' } },
    });
    await user.type(screen.getByLabelText('Search questions or replies'), 'nothing like it');
    expect(screen.queryByText('Sync stuck')).toBeNull();
  });

  it('submits a report only with a description, then continues a thread with a capped follow-up', async () => {
    const { transport, calls } = fakeBackend();
    render(
      <FeedbackPanel
        locale="en"
        members={feedbackMembers(transport, () => 'report-id')}
        userId={USER}
        appVersion="1.1.2"
        signedOutText=""
        userAgent="X11"
        platformText="Linux x86_64"
      />,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Bug Report' }));
    const submit = screen.getByRole('button', { name: 'Submit' }) as HTMLButtonElement;
    await user.type(screen.getByLabelText('Describe the issue and steps'), '   ');
    expect(submit.disabled).toBe(true);
    await user.type(screen.getByLabelText('Describe the issue and steps'), 'It crashes');
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await user.click(submit);
    await waitFor(() => expect(status.textContent).not.toBe(''));
    expect(screen.getByRole('status')).toBe(status);
    const sent = calls.find((call) => call.path === '/rest/v1/bug_reports');
    expect(sent?.options).toMatchObject({
      method: 'POST',
      headers: { Prefer: 'return=representation' },
      body: {
        id: 'report-id',
        reporter_id: USER,
        category: 'crash',
        title: 'It crashes',
        description: 'It crashes',
        app_version: '1.1.2',
        platform: 'windows',
        platform_version: 'Linux x86_64',
      },
    });
    // The own report names its category and its status instead of showing their identifiers.
    const card = (await screen.findByText('Crash on start')).closest('li')!;
    expect([...card.querySelectorAll('.tools-label')].map((label) => label.textContent)).toEqual([
      'Crash / Bug',
      'Pending',
    ]);
    await user.click(await screen.findByRole('button', { name: 'Thread' }));
    expect(await screen.findByText(threadLine('maker: Which version?'))).toBeTruthy();
    const field = screen.getByLabelText('Add follow-up') as HTMLInputElement;
    expect(field.maxLength).toBe(2_000);
    await user.type(field, 'The latest');
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText(threadLine('user: The latest'))).toBeTruthy();
    expect(calls.find((call) => call.path === '/rest/v1/bug_report_followups')?.options?.body).toEqual({
      report_id: 'r1',
      sender_id: USER,
      sender_role: 'user',
      message: 'The latest',
    });
  });

  it('the client cuts a follow-up to 2,000 characters and encodes the report id', async () => {
    const { transport, calls } = fakeBackend();
    const members = feedbackMembers(transport);
    await members.submitReportFollowup('r1', ` ${'z'.repeat(2_500)} `);
    expect((calls[0].options!.body as { message: string }).message).toHaveLength(2_000);
    await members.fetchReportFollowups('a&b=c');
    expect(calls[1].path).toBe(
      '/rest/v1/bug_report_followups?select=*&report_id=eq.a%26b%3Dc&order=created_at.asc',
    );
  });
});
