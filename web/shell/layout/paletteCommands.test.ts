import { beforeAll, describe, expect, it } from 'vitest';
import { createTask } from '../../model/task';
import { loadLocale } from '../../i18n';
import { paletteCommands } from './paletteCommands';

beforeAll(async () => {
  await Promise.all([loadLocale('en'), loadLocale('zh-CN')]);
});

const handlers = { newTask() {}, navigate() {}, companion() {}, openTask() {} };

describe('the palette’s task commands', () => {
  it('name a stored category in the interface’s words, the user’s own categories as typed', () => {
    const tasks = [
      createTask(
        { id: 'synced', title: 'Synced', category: '其他', isCompleted: true },
        Date.UTC(2026, 0, 1),
      ),
      createTask({ id: 'own', title: 'Own', category: 'Garden' }, Date.UTC(2026, 0, 1)),
      createTask({ id: 'none', title: 'None', category: '' }, Date.UTC(2026, 0, 1)),
    ];
    const detail = (locale: string) =>
      paletteCommands(locale, [], tasks, handlers)
        .filter((command) => command.id.startsWith('task:'))
        .map((command) => command.detail);
    expect(detail('en')).toEqual(['Other · Completed', 'Garden', undefined]);
    expect(detail('zh-CN')[0]).toMatch(/^其他 · /);
  });
});
