import { expect, it } from 'vitest';
import { toDayKey } from '../../model/dayKey';
import { describeInTimeZones } from '../../testing/timeZones';
import { localTimeLabel } from '.';
import { NOW, completion, documentFor, task, turnClient, USER } from './turnTestKit';

const labels: Record<string, string> = {
  UTC: '2026-03-05T06:07 (UTC, UTC+00:00)',
  'America/New_York': '2026-03-05T01:07 (America/New_York, UTC-05:00)',
  'Asia/Taipei': '2026-03-05T14:07 (Asia/Taipei, UTC+08:00)',
  'Pacific/Kiritimati': '2026-03-05T20:07 (Pacific/Kiritimati, UTC+14:00)',
};

describeInTimeZones('local time of a turn', (zone) => {
  it('labels a moment with the local day, time, zone and offset', () => {
    expect(localTimeLabel(new Date(Date.UTC(2026, 2, 5, 6, 7)))).toBe(labels[zone]);
  });

  it('completes a series on the local request day', async () => {
    const walk = task({
      id: 'walk',
      title: 'Walk',
      scheduledStart: '2026-03-01T07:00:00',
      recurrenceFrequency: 'daily',
    });
    const turn = turnClient(documentFor(USER, [walk]));
    turn.script(completion({ content: 'Nice walk!', actions: [{ type: 'complete', taskId: 'walk' }] }));
    const reply = await turn.client.askAssistant('walked today', [], 'en');
    expect(reply.actions).toEqual([
      { type: 'complete', taskId: 'walk', task: {}, occurrenceDay: toDayKey(new Date(NOW)) },
    ]);
  });
});
