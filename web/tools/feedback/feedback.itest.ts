// Bug reports and their threads against the project's backend: a report filed
// by one user, a follow-up continued, the maker's reply read back, and another
// user kept out of the thread.

import { describe, expect, it } from 'vitest';
import { PASSWORD, backendClient, registeredEmail, sql, type ClientDevice } from '../../cloud/integration';
import { feedbackMembers } from './feedbackClient';
import { normalizeFollowup, normalizeOwnReport, normalizeQuestion, reportFields } from './feedbackModel';

async function signedIn(label: string): Promise<ClientDevice> {
  const device = backendClient();
  await device.client.login(await registeredEmail(label), PASSWORD);
  return device;
}

describe('bug reports through the backend', () => {
  it('files a report, continues its thread, and keeps the thread from other users', async () => {
    const reporter = await signedIn('reporter');
    const members = feedbackMembers(reporter.client);
    const fields = reportFields(
      { category: 'data', title: '', description: `Sync lost my list\n${'x'.repeat(2_500)}` },
      '1.1.2',
      'X11',
      'Linux',
    )!;
    const stored = await members.submitBugReport(fields);
    const own = (await members.listOwnBugReports()).map(normalizeOwnReport);
    expect(own).toHaveLength(1);
    expect(own[0]).toMatchObject({ category: 'data', status: 'pending' });
    expect(own[0]!.description).toHaveLength(2_000);
    expect(stored).toMatchObject({ title: 'Sync lost my list' });
    const reportId = own[0]!.id;

    await members.submitReportFollowup(reportId, `  Still happening ${'y'.repeat(2_100)}`);
    sql(
      `insert into public.bug_report_followups (report_id, sender_role, message) values ('${reportId}', 'maker', 'Fixed in 1.1.3')`,
    );
    const thread = (await members.fetchReportFollowups(reportId)).map(normalizeFollowup);
    expect(thread.map((entry) => entry!.senderRole)).toEqual(['user', 'maker']);
    expect(thread[0]!.message).toHaveLength(2_000);
    expect(thread[0]!.message.startsWith('Still happening')).toBe(true);

    const stranger = feedbackMembers((await signedIn('stranger')).client);
    expect(await stranger.fetchReportFollowups(reportId)).toEqual([]);
    await expect(stranger.submitReportFollowup(reportId, 'me too')).rejects.toBeTruthy();
    expect(await stranger.listOwnBugReports()).toEqual([]);
  });

  it("shows answered questions and the caller's own, and marks a reply seen", async () => {
    const device = await signedIn('asker');
    const me = device.client.userId();
    sql(
      `insert into internal.question_wall (user_id, description, reply, replied_version) values ('${me}', 'Mine, answered', 'Yes', '1.1.2'), (null, 'Public, unanswered', '', null)`,
    );
    const members = feedbackMembers(device.client);
    const items = (await members.listQuestionWall()).map(normalizeQuestion).filter(Boolean);
    const mine = items.find((item) => item!.description === 'Mine, answered')!;
    expect(mine).toMatchObject({ isMine: true, replySeen: false, repliedVersion: '1.1.2' });
    expect(items.some((item) => item!.description === 'Public, unanswered')).toBe(false);
    await members.markQuestionReplySeen(mine.id);
    const again = (await members.listQuestionWall())
      .map(normalizeQuestion)
      .find((item) => item?.id === mine.id);
    expect(again?.replySeen).toBe(true);
  });
});
