/** The ROUTING page: the amplifier's full routing matrix. */
import './qzPages.css';
import { RoutingPanel } from '@/pages';
import { useSemanticModel } from '@/sessions';

export function RoutingPage() {
  const routing = useSemanticModel('createRoutingModel');
  const channels = useSemanticModel('createChannelModel');
  return (
    <section className="qz-page" data-qz-view="routing">
      <RoutingPanel routing={routing} channels={channels} axisLabels />
    </section>
  );
}
