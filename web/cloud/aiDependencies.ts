// What the AI transport takes from the assistant: the extraction prompt, its
// split into system messages, the photo mode rules, and the check of a photo
// reply's class-timetable evidence. They are handed in (the assistant is a
// page of its own and also a caller of this client); by default they load on
// the first extraction.

export interface SystemMessage {
  role: 'system';
  content: string;
}

export interface AiDependencies {
  buildExtractionPrompt(
    locale: string,
    categories: readonly string[],
    moment: number,
    mode: 'voice' | 'photo',
    categoryParents: Readonly<Record<string, string>>,
    modeRules: string,
    requestText: string,
  ): string;
  /** At most six system messages; throws when the prompt is empty or does not fit. */
  splitSystemPrompt(prompt: string): SystemMessage[];
  photoModeRules: string;
  /** The raw content of a plain photo reading, after the class-timetable evidence check. */
  checkTimetableEvidence(content: string, locale: string): string;
}
