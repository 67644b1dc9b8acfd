// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { testClient, manualClock, scriptedTransport } from '../../cloud/testing';
import { cloudCopy } from '../../cloud';
import { FeedbackPanelModule } from './FeedbackPanelModule';

afterEach(cleanup);

describe('feedback panel over the cloud client', () => {
  it("a guest sees the cloud texts' sign-in sentence and the wall is never asked for", () => {
    const transport = scriptedTransport();
    const client = testClient({ transport, clock: manualClock() });
    render(<FeedbackPanelModule locale="en" cloud={client} appVersion="1.1.2" />);
    expect(screen.getByText(cloudCopy('en', 'noLogin')!)).toBeTruthy();
    expect(transport.calls).toHaveLength(0);
  });
});
