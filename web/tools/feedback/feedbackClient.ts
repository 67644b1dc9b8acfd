// The cloud client's feedback members: the question wall, the user's own bug
// reports and their follow-up threads. All go through the client's request
// wrapper; all but reading a thread first need the signed-in owner.

import { MAX_FOLLOWUP } from './feedbackModel';

export interface FeedbackTransport {
  userId(): string;
  request<T = unknown>(path: string, options?: Record<string, unknown>): Promise<T>;
}

export interface BugReportRow {
  id: string;
  reporter_id: string;
  category: string;
  title: string;
  description: string;
  app_version: string;
  platform: string;
  platform_version: string;
}

const rows = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function feedbackMembers(client: FeedbackTransport, newId: () => string = () => crypto.randomUUID()) {
  return {
    async listQuestionWall(): Promise<unknown[]> {
      client.userId();
      return rows(await client.request('/rest/v1/rpc/list_question_wall', { method: 'POST', body: {} }));
    },
    async markQuestionReplySeen(id: string): Promise<void> {
      client.userId();
      await client.request('/rest/v1/rpc/mark_question_reply_seen', { method: 'POST', body: { p_id: id } });
    },
    async listOwnBugReports(): Promise<unknown[]> {
      const user = client.userId();
      return rows(
        await client.request(
          `/rest/v1/bug_reports?select=*&reporter_id=eq.${encodeURIComponent(user)}&order=created_at.desc&limit=50`,
        ),
      );
    },
    async submitBugReport(report: Omit<BugReportRow, 'id' | 'reporter_id'>): Promise<unknown> {
      const user = client.userId();
      const row: BugReportRow = { id: newId(), reporter_id: user, ...report };
      const answer = await client.request('/rest/v1/bug_reports', {
        method: 'POST',
        body: row,
        headers: { Prefer: 'return=representation' },
      });
      return Array.isArray(answer) ? answer[0] : answer;
    },
    async fetchReportFollowups(reportId: string): Promise<unknown[]> {
      return rows(
        await client.request(
          `/rest/v1/bug_report_followups?select=*&report_id=eq.${encodeURIComponent(reportId)}&order=created_at.asc`,
        ),
      );
    },
    async submitReportFollowup(reportId: string, message: string): Promise<unknown> {
      const user = client.userId();
      // The backend refuses longer messages; cut here so that a long follow-up still goes out.
      const text = message.trim().slice(0, MAX_FOLLOWUP);
      const answer = await client.request('/rest/v1/bug_report_followups', {
        method: 'POST',
        body: { report_id: reportId, sender_id: user, sender_role: 'user', message: text },
        headers: { Prefer: 'return=representation' },
      });
      return Array.isArray(answer) ? answer[0] : answer;
    },
  };
}

export type FeedbackMembers = ReturnType<typeof feedbackMembers>;
