// The rule's summary lines, announced politely to assistive technology as they change.

export function RuleSummary({ lines }: { lines: readonly string[] }) {
  return (
    <div className="tw-custom-summary" aria-live="polite">
      {lines.map((line, index) => (
        <p key={index}>{line}</p>
      ))}
    </div>
  );
}
