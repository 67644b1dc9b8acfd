// Runs before every unit test file. Waits in tests end when what they wait for
// happens; the limit is only there to end a test that would never see it, and
// a page's code loaded on demand can take seconds on a loaded machine.
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 30_000 });

// The interface loads the Simplified-Chinese phrase table with the locale that
// needs it; components rendered on their own in a test find it loaded.
import { loadSimplifiedPhrases } from '../i18n/zh';

await loadSimplifiedPhrases();
