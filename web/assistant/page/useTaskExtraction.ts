import { useState } from 'react';
import { cloudError, isCloudError } from '../../cloud';
import type { Task } from '../../model/task';
import { validateTask } from '../../model/task';
import { noPhotoTasksFound, noTasksFound } from './copy';
import type { AssistantCloud, AssistantPageProps } from './assistantPageModel';
import type { AssistantOperation } from './useAssistantOperation';
import type { PhotoPick } from './usePhotoPick';
import { usePinnedTasks } from './usePinnedTasks';

/** Tasks read out of the message or photo, as drafts the user picks from. */
export interface TaskExtraction {
  drafts: Task[] | null;
  canMake: boolean;
  make(): void;
  /** hands the chosen drafts to the shell to add */
  save(chosen: Task[]): void;
  dismiss(): void;
}

interface ExtractionOptions {
  cloud: AssistantCloud;
  locale: string;
  text: string;
  /** the user may send: signed in, with consent, nothing recording */
  ready: boolean;
  photo: PhotoPick;
  operation: AssistantOperation;
  pinTasks: AssistantPageProps['pinTasks'];
  onSaveTasks: AssistantPageProps['onSaveTasks'];
}

/** "Make tasks": the cloud reads tasks out of the text or photo; the drafts card adds the chosen ones. */
export function useTaskExtraction(options: ExtractionOptions): TaskExtraction {
  const { cloud, locale, text, ready, photo, operation } = options;
  const [drafts, setDrafts] = useState<Task[] | null>(null);
  // Drafts exist only here: their files must outlive the collector.
  usePinnedTasks(options.pinTasks, drafts);
  const picked = photo.photo;
  const canMake =
    !operation.busy &&
    ready &&
    (picked ? Boolean(cloud.extractPhoto) : text.trim() !== '' && Boolean(cloud.extractText));

  const make = () => {
    if (!canMake) return;
    void operation.run(async (signal) => {
      let tasks: Task[];
      try {
        tasks = picked
          ? await cloud.extractPhoto!(picked.file, locale, signal, text.trim() || undefined)
          : await cloud.extractText!(text, locale, signal);
      } catch (failure) {
        // The client answers "format" when the model found no task at all.
        if (!isCloudError(failure, 'format')) throw failure;
        tasks = [];
      }
      if (signal.aborted) return;
      if (!operation.valid()) throw cloudError('accountChanged');
      if (picked) photo.forget();
      if (tasks.length === 0) {
        // Nothing found is an answer, not a failure.
        setDrafts(null);
        operation.setNotice(picked ? noPhotoTasksFound(locale) : noTasksFound(locale));
        return;
      }
      setDrafts(tasks);
    });
  };

  const save = (chosen: Task[]) =>
    void operation.run(async () => {
      if (!operation.valid()) throw cloudError('accountChanged');
      options.onSaveTasks?.(chosen.map((task) => validateTask(structuredClone(task)) as Task));
      setDrafts(null);
    });

  return { drafts, canMake, make, save, dismiss: () => setDrafts(null) };
}
